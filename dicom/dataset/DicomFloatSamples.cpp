/*
 * Turns a frame's 16-bit words into floats and keeps the results in one process-wide, least
 * recently used cache. FloatSamplesOf looks for a match under the lock, converts through
 * WordsToFloats outside it, then files the result and trims to the byte budget. Readers share
 * ownership of a buffer, so dropping an entry does not free values still being read. Recent, ByKey
 * and Bytes must change together and under the lock.
 */
#include "dicom/dataset/DicomFloatSamples.h"

#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include <emmintrin.h>

#include "dicom/dataset/DicomImageData.h"

namespace vistrel {

namespace {

// Assembled from single bytes, so alignment and host byte order do not matter: bytes 34 12 (hex)
// give 0x1234.
uint16_t WordAt(const uint8_t* p, int64_t i) { return static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8); }

struct TEntry {
    uint64_t Key;
    TFloatSampleRule Rule;
    std::shared_ptr<std::vector<float>> Samples;
};

// Most recently used first. Decoding runs on the main thread; the lock keeps a
// frame freed on another thread (a loader's data set) from racing the list.
struct TFloatSampleCache {
    std::mutex Lock;
    std::list<TEntry> Recent;
    std::unordered_map<uint64_t, std::list<TEntry>::iterator> ByKey;
    // Sum of BytesOf over Recent; the spare buffer is not counted.
    int64_t Bytes = 0;
    int64_t Budget = int64_t(64) << 20;
    // one buffer given up by the budget that no reader holds: the next frame of its
    // size is converted into it instead of into fresh pages
    std::shared_ptr<std::vector<float>> Spare;

    static int64_t BytesOf(const TEntry& e) { return int64_t(e.Samples->size()) * int64_t(sizeof(float)); }

    // The size is subtracted first, because moving Samples out leaves no vector to measure. A use
    // count of 1 means no reader holds the buffer; reusing a shared one would overwrite values
    // being read. ByKey is cleared while the list node that holds the key still exists.
    void Erase(std::list<TEntry>::iterator it, bool keepAsSpare) {
        Bytes -= BytesOf(*it);
        if (keepAsSpare && it->Samples.use_count() == 1) Spare = std::move(it->Samples);
        ByKey.erase(it->Key);
        Recent.erase(it);
    }

    // The newest entry stays even when it alone exceeds the budget. At 64 MiB, 64 frames of 512 x
    // 512 (1 MiB each) fit; one more evicts the oldest.
    void Trim() {
        while (Bytes > Budget && Recent.size() > 1) Erase(std::prev(Recent.end()), true);
    }

    std::shared_ptr<std::vector<float>> Buffer(int64_t count) {
        // Moving empties Spare, so two conversions cannot get the same buffer. Its old values need
        // no clearing: all count floats are overwritten.
        if (Spare && int64_t(Spare->size()) == count && Spare.use_count() == 1) return std::move(Spare);
        return std::make_shared<std::vector<float>>(static_cast<size_t>(count));
    }
};

TFloatSampleCache& Cache() {
    static TFloatSampleCache* cache = new TFloatSampleCache();  // lives past the frames freed at exit
    return *cache;
}

} // namespace

void WordsToFloats(const uint8_t* source, int64_t n, bool isSigned, double slope, double intercept, uint8_t* target) {
    // eight words at a time, widened to 32-bit integers and taken through double
    // exactly as the scalar tail does
    const __m128d s = _mm_set1_pd(slope), c = _mm_set1_pd(intercept);
    const __m128i zero = _mm_setzero_si128();
    auto two = [&](__m128i ints) { return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(ints), s), c)); };
    // cvtepi32_pd reads just the low two integers, so the upper two are shifted down for the
    // second half.
    auto four = [&](__m128i ints) { return _mm_movelh_ps(two(ints), two(_mm_srli_si128(ints, 8))); };
    int64_t i = 0;
    // The bound keeps the 32-bit sum from overflowing: 2^30 + 65535 is still below 2^31.
    if (slope == 1 && intercept == std::trunc(intercept) && std::fabs(intercept) <= double(1 << 30)) {
        // word + intercept is an exact integer, which the float conversion rounds as
        // the double one does
        const __m128i add = _mm_set1_epi32(int(intercept));
        for (; i + 8 <= n; i += 8) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
            // The upper halves for widening: signed 0xFFFE gets 0xFFFF and becomes -2, unsigned it
            // gets 0 and stays 65534.
            const __m128i high = isSigned ? _mm_srai_epi16(w, 15) : zero;
            _mm_storeu_ps(reinterpret_cast<float*>(target + 4 * i),
                          _mm_cvtepi32_ps(_mm_add_epi32(_mm_unpacklo_epi16(w, high), add)));
            _mm_storeu_ps(reinterpret_cast<float*>(target + 4 * i + 16),
                          _mm_cvtepi32_ps(_mm_add_epi32(_mm_unpackhi_epi16(w, high), add)));
        }
    }
    // After the integer path fewer than eight words remain, so this loop is then skipped.
    for (; i + 8 <= n; i += 8) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
        const __m128i high = isSigned ? _mm_srai_epi16(w, 15) : zero;
        _mm_storeu_ps(reinterpret_cast<float*>(target + 4 * i), four(_mm_unpacklo_epi16(w, high)));
        _mm_storeu_ps(reinterpret_cast<float*>(target + 4 * i + 16), four(_mm_unpackhi_epi16(w, high)));
    }
    for (; i < n; ++i) {
        const int v = isSigned ? int(static_cast<int16_t>(WordAt(source, i))) : int(WordAt(source, i));
        const float f = static_cast<float>(v * slope + intercept);
        std::memcpy(target + 4 * i, &f, 4);
    }
}

TFloatSamples FloatSamplesOf(TDicomImageData& frame, int64_t count, const TFloatSampleRule& rule) {
    TFloatSampleCache& c = Cache();
    const uint64_t key = frame.FrameKey();
    std::shared_ptr<std::vector<float>> samples;
    {
        std::lock_guard<std::mutex> hold(c.Lock);
        if (auto found = c.ByKey.find(key); found != c.ByKey.end()) {
            auto it = found->second;
            if (it->Rule == rule && int64_t(it->Samples->size()) == count) {
                // splice relinks the node without invalidating the iterator stored in ByKey.
                c.Recent.splice(c.Recent.begin(), c.Recent, it);
                return it->Samples;
            }
            // Same frame, other rule or count: the old buffer becomes the spare, which Buffer can
            // hand straight back if the size matches.
            c.Erase(it, true);
        }
        samples = c.Buffer(count);
    }
    // Runs unlocked, so other threads need not wait; the buffer is not in the list yet.
    WordsToFloats(frame.Data.data(), count, rule.Signed, rule.Slope, rule.Intercept,
                  reinterpret_cast<uint8_t*>(samples->data()));
    std::lock_guard<std::mutex> hold(c.Lock);
    // Another call may have filed this key during the conversion; a second entry would leave Bytes
    // and ByKey wrong.
    if (auto found = c.ByKey.find(key); found != c.ByKey.end()) c.Erase(found->second, false);
    c.Recent.push_front({key, rule, samples});
    c.ByKey[key] = c.Recent.begin();
    c.Bytes += TFloatSampleCache::BytesOf(c.Recent.front());
    // Without this flag the frame would skip dropping its entry when it changes or ends.
    frame.FloatSamplesKept = true;
    c.Trim();
    return samples;
}

void ForgetFloatSamples(uint64_t frameKey) {
    TFloatSampleCache& c = Cache();
    std::lock_guard<std::mutex> hold(c.Lock);
    if (auto found = c.ByKey.find(frameKey); found != c.ByKey.end()) c.Erase(found->second, true);
}

int64_t FloatSamplesBudget() {
    TFloatSampleCache& c = Cache();
    std::lock_guard<std::mutex> hold(c.Lock);
    return c.Budget;
}

void SetFloatSamplesBudget(int64_t bytes) {
    TFloatSampleCache& c = Cache();
    std::lock_guard<std::mutex> hold(c.Lock);
    c.Budget = bytes < 0 ? 0 : bytes;
    c.Trim();
    // Comes after Trim, which may itself have just set a spare.
    c.Spare.reset();
}

int FloatSamplesKeptFrames() {
    TFloatSampleCache& c = Cache();
    std::lock_guard<std::mutex> hold(c.Lock);
    return int(c.Recent.size());
}

int64_t FloatSamplesKeptBytes() {
    TFloatSampleCache& c = Cache();
    std::lock_guard<std::mutex> hold(c.Lock);
    return c.Bytes;
}

} // namespace vistrel
