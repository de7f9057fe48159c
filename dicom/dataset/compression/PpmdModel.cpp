/*
 * Packs byte blocks by predicting each byte from the bytes before it: a tree of contexts holds
 * symbol counts, and those counts set the intervals of a 32-bit range coder. Coding a symbol
 * starts in MinContext, escapes to shorter suffix contexts until one holds the symbol, then
 * updates the tree. Encoder and decoder must make identical updates in identical order, because no
 * model data is stored with the block. The tree lives in one arena addressed by offsets; when it
 * runs out, both sides restart the model at the same symbol. Every Encode or Decode begins with a
 * fresh model, so blocks are independent.
 */
#include "dicom/dataset/compression/PpmdModel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace vistrel {

namespace {

// The top byte of low_ is settled once low_ and low_ + range_ agree above bit 24. The range is
// brought back to at least kBot after each step, which bounds the totals that can be coded.
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr int kIntBits = 7;
constexpr int kPeriodBits = 7;
// Binary probabilities have 14 bits, so 16384 stands for certainty, and each update moves them by
// about 1/128 of the distance.
constexpr int kTotBits = kIntBits + kPeriodBits;
constexpr uint32_t kInterval = 1u << kIntBits;
constexpr uint32_t kBinScale = 1u << kTotBits;
// A count grows by 4 at a time and is halved once above 124, so it peaks at 128 and fits its byte.
constexpr int kMaxFreq = 124;
constexpr uint32_t kUnitSize = 12;
constexpr int kNumIndexes = 38;
constexpr uint32_t kStateSize = 6;
constexpr int kMaxChain = 64;  // deeper than any order the parameter word can name

constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                      0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Secondary escape estimation: an adaptive mean of escape frequencies.
struct See {
    // Summ holds the mean multiplied by 2^Shift. A default object has Shift at its limit, which
    // makes Update do nothing.
    uint16_t Summ = 0;
    uint8_t Shift = kPeriodBits;
    uint8_t Count = 64;

    // Init(10) stores 80 with Shift 3, so the first Mean returns 10 and leaves 70.
    void Init(int value) {
        Shift = kPeriodBits - 4;
        Summ = static_cast<uint16_t>(value << Shift);
        Count = 4;
    }
    // The returned share is taken out of Summ; the caller adds the coded total back only after an
    // escape, so successes let the estimate decay. The result is at least 1, since an escape of
    // width zero could not be coded.
    uint32_t Mean() {
        uint32_t r = Summ >> Shift;
        Summ = static_cast<uint16_t>(Summ - r);
        return r + (r == 0);
    }
    // After Count successes the scale doubles and the mean adapts more slowly. Starting from Init,
    // 4 updates raise Shift from 3 to 4 and set Count to 24; this ends when Shift reaches 7.
    void Update() {
        if (Shift < kPeriodBits && --Count == 0) {
            Summ = static_cast<uint16_t>(Summ + Summ);
            Count = static_cast<uint8_t>(3 << Shift++);
        }
    }
};

// Coder without carry propagation: bytes already written are not changed later. maxOut limits the
// whole length of out, including bytes that were there before coding began.
class RangeEncoder {
public:
    RangeEncoder(std::vector<uint8_t>& out, size_t maxOut) : out_(out), maxOut_(maxOut) {}
    bool Failed() const { return failed_; }

    // Codes the interval [cum, cum + size) out of total. size must not be zero.
    void Encode(uint32_t cum, uint32_t size, uint32_t total) {
        uint32_t r = range_ / total;
        // A range of zero would keep Normalize shifting for ever, so the step is forced to 1 and
        // the failure is only recorded for the caller to test.
        if (r == 0) {
            failed_ = true;
            r = 1;
        }
        low_ += cum * r;
        range_ = size * r;
        Normalize();
    }
    // size0 is the share of the context's single symbol out of 16384; the symbol takes the lower
    // part of the range and the escape the rest.
    void EncodeBit(uint32_t size0, bool escape) {
        uint32_t r = range_ >> kTotBits;
        if (escape) {
            low_ += size0 * r;
            range_ = (kBinScale - size0) * r;
        } else {
            range_ = size0 * r;
        }
        Normalize();
    }
    // Four bytes of low_ pin down a value inside the final interval, and they match the four bytes
    // the decoder reads ahead.
    void Flush() {
        for (int i = 0; i < 4; ++i) {
            Put(static_cast<uint8_t>(low_ >> 24));
            low_ <<= 8;
        }
    }

private:
    void Normalize() {
        for (;;) {
            // If the range is small but straddles a top-byte boundary, it is cut off at that
            // boundary so that the byte settles. With low_ 0x12FFF000 and range_ 0x2000 the range
            // becomes 0x1000, 0x12 is written, and the range grows to 0x100000.
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBot) break;
                range_ = (0u - low_) & (kBot - 1);
            }
            Put(static_cast<uint8_t>(low_ >> 24));
            low_ <<= 8;
            range_ <<= 8;
        }
    }
    void Put(uint8_t b) {
        if (out_.size() >= maxOut_) {
            failed_ = true;
            return;
        }
        out_.push_back(b);
    }

    std::vector<uint8_t>& out_;
    size_t maxOut_;
    uint32_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    bool failed_ = false;
};

// Mirrors RangeEncoder: low_ and range_ take the same values as they did there, and code_ - low_
// is the position within the range. Past the end of the input it reads zeros.
class RangeDecoder {
public:
    RangeDecoder(const uint8_t* in, size_t size) : in_(in), size_(size) {
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | Get();
    }
    bool Failed() const { return failed_; }

    // Divides range_ in place, so exactly one Decode must follow. Damaged input can give a result
    // of total or more, which callers handle as an escape.
    uint32_t Threshold(uint32_t total) {
        range_ /= total;
        if (range_ == 0) {
            failed_ = true;
            range_ = 1;
        }
        return (code_ - low_) / range_;
    }
    // No zero test is needed: the range is at least 2^15 here, so the shift by 14 leaves at least
    // 2.
    uint32_t BitThreshold() {
        range_ >>= kTotBits;
        return (code_ - low_) / range_;
    }
    // After Threshold / BitThreshold: narrows to [cum, cum + size).
    void Decode(uint32_t cum, uint32_t size) {
        low_ += cum * range_;
        range_ *= size;
        // Has to shift and cut exactly as RangeEncoder::Normalize does, or the two sides drift
        // apart.
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBot) break;
                range_ = (0u - low_) & (kBot - 1);
            }
            code_ = (code_ << 8) | Get();
            low_ <<= 8;
            range_ <<= 8;
        }
    }

private:
    uint32_t Get() { return pos_ < size_ ? in_[pos_++] : 0; }

    const uint8_t* in_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint32_t code_ = 0;
    bool failed_ = false;
};

} // namespace

// Layout in the arena (offsets; 0 is null):
//   state   (6 bytes):  symbol u8, freq u8, successor u32
//   context (12 bytes): stats count u16, total freq u16, stats u32, suffix u32;
//                       with one state, that state sits at byte 2 in place of
//                       the total and the stats.
// A successor below UnitsStart points into the text area: the context it
// stands for has not been built yet.
struct TPpmdModel::Impl {
    // --- arena and sub-allocator ---
    std::unique_ptr<uint8_t[]> Arena;
    uint32_t ArenaSize = 0;
    uint8_t* Base = nullptr;
    // Text grows upward from 1 and UnitsStart can move down towards it. Between LoUnit and HiUnit
    // lies untouched space: symbol arrays are taken from its low end, contexts from its high end.
    uint32_t Text = 0, UnitsStart = 0, LoUnit = 0, HiUnit = 0;
    // One list per block size. The link to the next free block is kept in the first four bytes of
    // the block itself, and 0 ends the list.
    uint32_t FreeList[kNumIndexes] = {};
    uint8_t GlueCount = 0;
    uint8_t Indx2Units[kNumIndexes] = {};
    // Smallest size class that holds a number of units, indexed by that number minus one.
    uint8_t Units2Indx[128] = {};
    std::vector<std::pair<uint32_t, uint32_t>> GlueScratch;

    // --- model ---
    uint8_t NS2Indx[256] = {}, NS2BSIndx[256] = {}, HB2Flag[256] = {};
    // Probability of the single symbol in one-state contexts: the row is its count minus one, the
    // column is put together in BinProbability.
    uint16_t BinSumm[128][16] = {};
    See See2[25][16];
    See DummySee;
    // MinContext is the context being coded in, MaxContext the longest one reached. FoundState is
    // 0 while the current symbol has only been escaped; between symbols it still points at the
    // previous one.
    uint32_t MinContext = 0, MaxContext = 0, FoundState = 0;
    // OrderFall is how far the current context lies below the maximum order; escapes raise it and
    // UpdateModel lowers it. NumMasked is the symbol count of the context last escaped from.
    int OrderFall = 0, MaxOrder = 0, NumMasked = 0;
    uint8_t InitEsc = 0, PrevSuccess = 0, HiBitsFlag = 0, EscCount = 0;
    // A symbol is masked when its entry equals EscCount, so raising EscCount unmasks everything
    // without touching the table.
    uint8_t CharMask[256] = {};

    Impl() {
        // Sizes run 1 to 4, then 6 to 12 by 2, 15 to 24 by 3 and 28 to 128 by 4 units. A request
        // for 5 units therefore gets a block of 6.
        int i = 0, k = 1;
        for (; i < 4; ++i, ++k) Indx2Units[i] = static_cast<uint8_t>(k);
        for (k = 6; i < 8; ++i, k += 2) Indx2Units[i] = static_cast<uint8_t>(k);
        for (k = 15; i < 12; ++i, k += 3) Indx2Units[i] = static_cast<uint8_t>(k);
        for (k = 28; i < kNumIndexes; ++i, k += 4) Indx2Units[i] = static_cast<uint8_t>(k);
        for (int nu = 1, idx = 0; nu <= 128; ++nu) {
            while (Indx2Units[idx] < nu) ++idx;
            Units2Indx[nu - 1] = static_cast<uint8_t>(idx);
        }
        // The values are 0, 2, 4 or 6, leaving bit 0 of the column for PrevSuccess and bit 3 for
        // HiBitsFlag.
        NS2BSIndx[0] = 0;
        NS2BSIndx[1] = 2;
        std::memset(NS2BSIndx + 2, 4, 9);
        std::memset(NS2BSIndx + 11, 6, 256 - 11);
        // Groups counts into ever wider bands: 0, 1, 2 and 3 stand alone, 4 and 5 share a value,
        // then 6 to 8, and so on. The last value is 24, matching the 25 rows of See2.
        for (i = 0; i < 3; ++i) NS2Indx[i] = static_cast<uint8_t>(i);
        for (int m = i, step = 1, left = 1; i < 256; ++i) {
            NS2Indx[i] = static_cast<uint8_t>(m);
            if (--left == 0) {
                left = ++step;
                ++m;
            }
        }
        for (i = 0; i < 256; ++i) HB2Flag[i] = i < 0x40 ? 0 : 8;
    }

    // --- raw access ---
    uint16_t R16(uint32_t o) const { uint16_t v; std::memcpy(&v, Base + o, 2); return v; }
    // Copying with memcpy is needed because states are 6 bytes long and their successor field can
    // lie at an unaligned offset.
    uint32_t R32(uint32_t o) const { uint32_t v; std::memcpy(&v, Base + o, 4); return v; }
    void W16(uint32_t o, uint32_t v) { uint16_t x = static_cast<uint16_t>(v); std::memcpy(Base + o, &x, 2); }
    void W32(uint32_t o, uint32_t v) { std::memcpy(Base + o, &v, 4); }

    int NumStats(uint32_t c) const { return R16(c); }
    void SetNumStats(uint32_t c, int n) { W16(c, static_cast<uint32_t>(n)); }
    uint32_t SummFreq(uint32_t c) const { return R16(c + 2); }
    void SetSummFreq(uint32_t c, uint32_t f) { W16(c + 2, f); }
    uint32_t Stats(uint32_t c) const { return R32(c + 4); }
    void SetStats(uint32_t c, uint32_t s) { W32(c + 4, s); }
    uint32_t Suffix(uint32_t c) const { return R32(c + 8); }
    void SetSuffix(uint32_t c, uint32_t s) { W32(c + 8, s); }
    static uint32_t OneState(uint32_t c) { return c + 2; }

    uint8_t& Sym(uint32_t s) { return Base[s]; }
    uint8_t& Freq(uint32_t s) { return Base[s + 1]; }
    uint32_t Succ(uint32_t s) const { return R32(s + 2); }
    void SetSucc(uint32_t s, uint32_t v) { W32(s + 2, v); }
    // Exchanges the contents, not the offsets: a caller that follows one of the states must adjust
    // its own offset afterwards.
    void SwapStates(uint32_t a, uint32_t b) {
        uint8_t t[kStateSize];
        std::memcpy(t, Base + a, kStateSize);
        std::memmove(Base + a, Base + b, kStateSize);
        std::memcpy(Base + b, t, kStateSize);
    }
    // Also false for the null offset 0. The test keeps working as UnitsStart moves down, since it
    // stays above Text and so above the text offsets already stored.
    bool IsContext(uint32_t p) const { return p >= UnitsStart; }

    // --- sub-allocator ---
    uint32_t I2U(int i) const { return Indx2Units[i]; }
    int U2I(uint32_t nu) const { return Units2Indx[nu - 1]; }
    static uint32_t U2B(uint32_t nu) { return nu * kUnitSize; }

    void InsertNode(uint32_t p, int idx) {
        W32(p, FreeList[idx]);
        FreeList[idx] = p;
    }
    // The list must not be empty.
    uint32_t RemoveNode(int idx) {
        uint32_t p = FreeList[idx];
        FreeList[idx] = R32(p);
        return p;
    }
    // Files nu free units at p under the largest sizes that fit.
    void FreeRun(uint32_t p, uint32_t nu) {
        while (nu > 0) {
            uint32_t take = std::min<uint32_t>(nu, 128);
            int i = U2I(take);
            // The lookup rounds up, so a class that is too large is stepped back by one. Five
            // units are filed as blocks of 4 and 1; 130 units as 128 and 2.
            if (I2U(i) > take) --i;
            InsertNode(p, i);
            p += U2B(I2U(i));
            nu -= I2U(i);
        }
    }
    void SplitBlock(uint32_t p, int oldIdx, int newIdx) {
        FreeRun(p + U2B(I2U(newIdx)), I2U(oldIdx) - I2U(newIdx));
    }
    // Merges free blocks that lie next to each other.
    void GlueFreeBlocks() {
        // All lists are read out before anything is filed again, because FreeRun overwrites the
        // links inside the blocks.
        auto& blocks = GlueScratch;
        blocks.clear();
        for (int i = 0; i < kNumIndexes; ++i) {
            for (uint32_t p = FreeList[i]; p; p = R32(p)) blocks.emplace_back(p, I2U(i));
            FreeList[i] = 0;
        }
        std::sort(blocks.begin(), blocks.end());
        for (size_t i = 0; i < blocks.size();) {
            uint32_t start = blocks[i].first, nu = blocks[i].second;
            ++i;
            while (i < blocks.size() && start + U2B(nu) == blocks[i].first) nu += blocks[i++].second;
            FreeRun(start, nu);
        }
    }
    uint32_t AllocUnitsRare(int idx) {
        // Merging is costly, so it runs at most once per 255 requests that found no larger free
        // block.
        if (GlueCount == 0) {
            GlueCount = 255;
            GlueFreeBlocks();
            if (FreeList[idx]) return RemoveNode(idx);
        }
        int i = idx;
        do {
            if (++i == kNumIndexes) {
                --GlueCount;
                uint32_t nb = U2B(I2U(idx));
                // The comparison is strict so that at least one byte stays between the text and
                // the units.
                if (UnitsStart - Text > nb) {
                    UnitsStart -= nb;
                    return UnitsStart;
                }
                return 0;
            }
        } while (!FreeList[i]);
        uint32_t p = RemoveNode(i);
        SplitBlock(p, i, idx);
        return p;
    }
    // Returns 0 when the arena is exhausted. The choice and order of sources decide when that
    // happens, and with it where the model restarts, so changing this allocator makes existing
    // blocks undecodable.
    uint32_t AllocUnits(int idx) {
        if (FreeList[idx]) return RemoveNode(idx);
        uint32_t nb = U2B(I2U(idx));
        if (HiUnit - LoUnit >= nb) {
            uint32_t p = LoUnit;
            LoUnit += nb;
            return p;
        }
        return AllocUnitsRare(idx);
    }
    uint32_t AllocContext() {
        // Every piece taken from the gap is a multiple of 12 bytes, so unequal bounds guarantee
        // room for a context.
        if (HiUnit != LoUnit) return HiUnit -= kUnitSize;
        if (FreeList[0]) return RemoveNode(0);
        return AllocUnitsRare(0);
    }
    // Makes room for one more unit, for an array of at most 127 units. Growing from 5 to 6 stays
    // in place as both use the same class; growing from 4 to 5 moves the block. On failure the old
    // block is untouched.
    uint32_t ExpandUnits(uint32_t old, uint32_t oldNU) {
        int i0 = U2I(oldNU), i1 = U2I(oldNU + 1);
        if (i0 == i1) return old;
        uint32_t p = AllocUnits(i1);
        if (p) {
            std::memmove(Base + p, Base + old, U2B(oldNU));
            InsertNode(old, i0);
        }
        return p;
    }
    uint32_t ShrinkUnits(uint32_t old, uint32_t oldNU, uint32_t newNU) {
        int i0 = U2I(oldNU), i1 = U2I(newNU);
        if (i0 == i1) return old;
        // An exact free block is preferred, so that the larger one is returned whole; only
        // otherwise is the tail cut off in place.
        if (FreeList[i1]) {
            uint32_t p = RemoveNode(i1);
            std::memmove(Base + p, Base + old, U2B(newNU));
            InsertNode(old, i0);
            return p;
        }
        SplitBlock(old, i0, i1);
        return old;
    }
    void InitSubAllocator() {
        std::memset(FreeList, 0, sizeof FreeList);
        GlueCount = 0;
        // About one eighth goes to the text and seven eighths to units, rounded to 12 bytes. In an
        // arena of 1 MB, UnitsStart is 131128. Text begins at 1 because offset 0 means null.
        uint32_t unitsBytes = kUnitSize * (ArenaSize / 8 / kUnitSize * 7);
        Text = 1;
        UnitsStart = ArenaSize - unitsBytes;
        LoUnit = UnitsStart;
        HiUnit = ArenaSize;
    }

    // --- model ---
    void Prepare(int order, int memoryMB) {
        uint32_t size = static_cast<uint32_t>(memoryMB) << 20;
        // An arena of the right size is reused. Otherwise the old one is released first, so the
        // two are not held together, and ArenaSize stays 0 if the allocation throws, which makes
        // the next call try again.
        if (size != ArenaSize) {
            Arena.reset();
            ArenaSize = 0;
            Base = nullptr;
            Arena = std::make_unique_for_overwrite<uint8_t[]>(size);
            ArenaSize = size;
            Base = Arena.get();
        }
        MaxOrder = order;
        RestartModel();
    }

    // Builds the root: all 256 symbols with count 1 and a total of 257, whose spare 1 is the share
    // of the escape. The array takes 256 times 6 bytes, which is 128 units.
    void RestartModel() {
        std::memset(CharMask, 0, sizeof CharMask);
        EscCount = 1;
        InitSubAllocator();
        OrderFall = MaxOrder;
        uint32_t root = AllocContext();
        MinContext = MaxContext = root;
        SetSuffix(root, 0);
        SetNumStats(root, 256);
        SetSummFreq(root, 257);
        uint32_t stats = AllocUnits(U2I(128));
        SetStats(root, stats);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t s = stats + i * kStateSize;
            Sym(s) = static_cast<uint8_t>(i);
            Freq(s) = 1;
            SetSucc(s, 0);
        }
        FoundState = stats;
        PrevSuccess = 0;
        HiBitsFlag = 0;
        InitEsc = 0;
        NumMasked = 0;
        for (int i = 0; i < 128; ++i)
            for (int k = 0; k < 16; ++k)
                BinSumm[i][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
        // Rows for more unmasked symbols start with a higher escape estimate: 10 in the first row,
        // 130 in the last.
        for (int i = 0; i < 25; ++i)
            for (int k = 0; k < 16; ++k) See2[i][k].Init(5 * i + 10);
        DummySee = See();
    }

    void ClearMask() {
        EscCount = 1;
        std::memset(CharMask, 0, sizeof CharMask);
    }
    bool Masked(uint32_t s) { return CharMask[Sym(s)] == EscCount; }
    // The frequency of s, 0 when masked (without a branch: the masks are random).
    uint32_t UnmaskedFreq(uint32_t s) { return Freq(s) & (0u - static_cast<uint32_t>(CharMask[Sym(s)] != EscCount)); }

    // Halves the counts of MinContext, keeps its states sorted by falling count and drops those
    // that reach zero. States may move, so FoundState is set anew on both ways out.
    void Rescale() {
        uint32_t mc = MinContext;
        int ns = NumStats(mc);
        uint32_t stats = Stats(mc);
        for (uint32_t p = FoundState; p != stats; p -= kStateSize) SwapStates(p, p - kStateSize);
        // What remains of the total after all old counts are subtracted is the share of the
        // escape.
        int escFreq = static_cast<int>(SummFreq(mc)) - Freq(stats);
        int adder = (OrderFall != 0 || Suffix(mc) == 0) ? 1 : 0;  // the root keeps every symbol
        // With adder 1 a count of 1 stays 1; with 0 it drops to 0 and the symbol is removed. The
        // symbol just found gets 4 extra before halving.
        Freq(stats) = static_cast<uint8_t>((Freq(stats) + 4 + adder) >> 1);
        int sumFreq = Freq(stats);
        for (int i = 1; i < ns; ++i) {
            uint32_t p = stats + static_cast<uint32_t>(i) * kStateSize;
            escFreq -= Freq(p);
            Freq(p) = static_cast<uint8_t>((Freq(p) + adder) >> 1);
            sumFreq += Freq(p);
            if (Freq(p) > Freq(p - kStateSize)) {
                uint8_t tmp[kStateSize];
                std::memcpy(tmp, Base + p, kStateSize);
                uint32_t q = p;
                do {
                    std::memcpy(Base + q, Base + q - kStateSize, kStateSize);
                    q -= kStateSize;
                } while (q != stats && tmp[1] > Freq(q - kStateSize));
                std::memcpy(Base + q, tmp, kStateSize);
            }
        }
        uint32_t last = stats + static_cast<uint32_t>(ns - 1) * kStateSize;
        // Sorting has put the zeros at the end. Each removed symbol adds 1 to the escape share.
        if (Freq(last) == 0) {
            int zeros = 0;
            for (uint32_t p = last; Freq(p) == 0; p -= kStateSize) ++zeros;
            escFreq += zeros;
            int newNs = ns - zeros;
            uint32_t oldNU = static_cast<uint32_t>(ns + 1) >> 1;
            if (newNs == 1) {
                // The state is saved first because InsertNode overwrites the start of the array
                // with its link.
                uint8_t tmp[kStateSize];
                std::memcpy(tmp, Base + stats, kStateSize);
                // A one-state context has no total, so the count is scaled down along with the
                // escape share. Count 66 with escape 5 becomes 33 and 2, then 17 and 1.
                do {
                    tmp[1] = static_cast<uint8_t>(tmp[1] - (tmp[1] >> 1));
                    escFreq >>= 1;
                } while (escFreq > 1);
                InsertNode(stats, U2I(oldNU));
                SetNumStats(mc, 1);
                std::memcpy(Base + OneState(mc), tmp, kStateSize);
                FoundState = OneState(mc);
                return;
            }
            SetNumStats(mc, newNs);
            SetStats(mc, ShrinkUnits(stats, oldNU, static_cast<uint32_t>(newNs + 1) >> 1));
        }
        // The escape share is halved too, rounding up: 5 becomes 3.
        SetSummFreq(mc, static_cast<uint32_t>(sumFreq + escFreq - (escFreq >> 1)));
        FoundState = Stats(mc);
    }

    // The state of symbol sym in a context with several states, or 0.
    uint32_t FindState(uint32_t c, uint8_t sym) {
        uint32_t s = Stats(c);
        for (int i = NumStats(c); i > 0; --i, s += kStateSize)
            if (Sym(s) == sym) return s;
        return 0;
    }

    // Turns a successor that still points into the text into real contexts, one for each suffix
    // level that shares it, and returns the longest. p1 is the symbol's state in the first suffix
    // if already known, else 0. A result of 0 makes the caller restart the model.
    uint32_t CreateSuccessors(bool skip, uint32_t p1) {
        uint32_t pc = MinContext;
        uint32_t upBranch = Succ(FoundState);
        uint8_t fsSym = Sym(FoundState);
        uint32_t ps[kMaxChain];
        int n = 0;
        if (!skip) ps[n++] = FoundState;
        while (Suffix(pc)) {
            pc = Suffix(pc);
            uint32_t p = p1;
            p1 = 0;
            if (!p) p = NumStats(pc) != 1 ? FindState(pc, fsSym) : OneState(pc);
            if (!p) return 0;
            // A different successor means that this level already has its context, which becomes
            // the suffix of the shortest new one.
            if (Succ(p) != upBranch) {
                pc = Succ(p);
                if (!IsContext(pc)) return 0;
                break;
            }
            if (n == kMaxChain) return 0;
            ps[n++] = p;
        }
        if (n == 0) return pc;
        // The text byte at the pointer is the symbol that followed last time. Each new context
        // starts with just that symbol, and its successor is the next text position.
        uint8_t upSym = Base[upBranch];
        uint32_t upSucc = upBranch + 1;
        uint32_t upFreq;
        if (NumStats(pc) != 1) {
            uint32_t p = FindState(pc, upSym);
            if (!p) return 0;
            uint32_t cf = Freq(p) - 1u;
            uint32_t s0 = SummFreq(pc) - NumStats(pc) - cf;
            // Derives the first count from the shorter context. With total 20, 4 symbols and count
            // 5, cf is 4 and s0 is 12, giving 2; with count 11 they are 10 and 6, giving 4.
            upFreq = 1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0)));
        } else {
            upFreq = Freq(OneState(pc));
        }
        // Works from the shortest context to the longest, so the suffix each one needs already
        // exists.
        do {
            uint32_t c1 = AllocContext();
            if (!c1) return 0;
            SetNumStats(c1, 1);
            uint32_t os = OneState(c1);
            Sym(os) = upSym;
            Freq(os) = static_cast<uint8_t>(upFreq);
            SetSucc(os, upSucc);
            SetSuffix(c1, pc);
            SetSucc(ps[--n], c1);
            pc = c1;
        } while (n);
        return pc;
    }

    // Runs after a symbol is coded: strengthens it in the suffix, adds it to the longer contexts
    // that escaped, and moves to the next context. Wherever memory runs out it can stop halfway,
    // since Restart discards the whole tree.
    void UpdateModel() {
        uint8_t fsSym = Sym(FoundState);
        uint32_t fsFreq = Freq(FoundState);
        uint32_t fsSucc = Succ(FoundState);
        uint32_t mc = MinContext;
        uint32_t p = 0;
        if (fsFreq < kMaxFreq / 4 && Suffix(mc)) {
            uint32_t pc = Suffix(mc);
            if (NumStats(pc) != 1) {
                p = FindState(pc, fsSym);
                // Swapping before adding 2 keeps the neighbours in order of falling count.
                if (p && p != Stats(pc) && Freq(p) >= Freq(p - kStateSize)) {
                    SwapStates(p, p - kStateSize);
                    p -= kStateSize;
                }
                if (p && Freq(p) < kMaxFreq - 9) {
                    Freq(p) = static_cast<uint8_t>(Freq(p) + 2);
                    SetSummFreq(pc, SummFreq(pc) + 2);
                }
            } else {
                p = OneState(pc);
                Freq(p) = static_cast<uint8_t>(Freq(p) + (Freq(p) < 32));
            }
        }
        // At the maximum order no longer context is created; the model goes straight to the
        // successor.
        if (!OrderFall) {
            MinContext = MaxContext = CreateSuccessors(true, p);
            SetSucc(FoundState, MinContext);
            if (!MinContext) return Restart();
            return;
        }
        Base[Text++] = fsSym;
        // A pointer to the byte after the symbol, where the next symbol will be stored, stands in
        // for a context that is built only if it is reached again.
        uint32_t successor = Text;
        if (Text >= UnitsStart) return Restart();
        if (fsSucc) {
            if (!IsContext(fsSucc)) {
                fsSucc = CreateSuccessors(false, p);
                if (!fsSucc) return Restart();
            }
            // Back at maximum order, the states added below point to the finished context instead
            // of the text, so the byte just stored can be taken back.
            if (--OrderFall == 0) {
                successor = fsSucc;
                Text -= (MaxContext != MinContext);
            }
        } else {
            SetSucc(FoundState, successor);
            fsSucc = MinContext;
        }
        uint32_t ns = static_cast<uint32_t>(NumStats(mc));
        uint32_t s0 = SummFreq(mc) - ns - (fsFreq - 1);
        for (uint32_t pc = MaxContext; pc != mc; pc = Suffix(pc)) {
            uint32_t ns1 = static_cast<uint32_t>(NumStats(pc));
            if (ns1 != 1) {
                // Two states fill one unit, so an even number of symbols means the array is full.
                if ((ns1 & 1) == 0) {
                    uint32_t stats = ExpandUnits(Stats(pc), ns1 >> 1);
                    if (!stats) return Restart();
                    SetStats(pc, stats);
                }
                uint32_t sf = SummFreq(pc);
                sf += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1));
                SetSummFreq(pc, sf);
            } else {
                uint32_t stats = AllocUnits(0);
                if (!stats) return Restart();
                // The copy must come before SetStats, whose field overlaps the single state.
                std::memcpy(Base + stats, Base + OneState(pc), kStateSize);
                SetStats(pc, stats);
                if (Freq(stats) < kMaxFreq / 4 - 1)
                    Freq(stats) = static_cast<uint8_t>(Freq(stats) * 2);
                else
                    Freq(stats) = kMaxFreq - 4;
                SetSummFreq(pc, Freq(stats) + InitEsc + (ns > 3));
            }
            // Estimates the new symbol's count from its weight in MinContext. With fsFreq 1, s0 10
            // and total 10, cf is 32 and sf is 20, so the count is 2 and the total grows by 3;
            // with fsFreq 4, cf is 128 and both are 4.
            uint32_t cf = 2 * fsFreq * (SummFreq(pc) + 6);
            uint32_t sf = s0 + SummFreq(pc);
            if (cf < 6 * sf) {
                cf = 1 + (cf > sf) + (cf >= 4 * sf);
                SetSummFreq(pc, SummFreq(pc) + 3);
            } else {
                cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
                SetSummFreq(pc, SummFreq(pc) + cf);
            }
            uint32_t s = Stats(pc) + ns1 * kStateSize;
            Sym(s) = fsSym;
            Freq(s) = static_cast<uint8_t>(cf);
            SetSucc(s, successor);
            SetNumStats(pc, static_cast<int>(ns1 + 1));
        }
        MaxContext = MinContext = fsSucc;
    }

    // EscCount 0 tells AfterSymbol to reset the mask and its counter.
    void Restart() {
        RestartModel();
        EscCount = 0;
    }

    void AfterSymbol() {
        // Quick way: at maximum order with a finished successor the tree needs no change.
        if (!OrderFall && IsContext(Succ(FoundState))) {
            MinContext = MaxContext = Succ(FoundState);
        } else {
            UpdateModel();
            // EscCount also becomes 0 by wrapping after 255. That happens only after an escape,
            // which has raised OrderFall, so it is caught on this branch.
            if (EscCount == 0) ClearMask();
        }
    }

    // Frequency updates after a symbol was found.
    void UpdateFirst(uint32_t s) {
        FoundState = s;
        Freq(s) = static_cast<uint8_t>(Freq(s) + 4);
        SetSummFreq(MinContext, SummFreq(MinContext) + 4);
        if (Freq(s) > kMaxFreq) Rescale();
    }
    void UpdateOther(uint32_t s) {
        FoundState = s;
        Freq(s) = static_cast<uint8_t>(Freq(s) + 4);
        SetSummFreq(MinContext, SummFreq(MinContext) + 4);
        // s is not the first state here, so it has a left neighbour. It moves up one place at
        // most, and the limit is checked only after such a move.
        if (Freq(s) > Freq(s - kStateSize)) {
            SwapStates(s, s - kStateSize);
            FoundState = s - kStateSize;
            if (Freq(FoundState) > kMaxFreq) Rescale();
        }
    }
    void UpdateMasked(uint32_t s) {
        FoundState = s;
        Freq(s) = static_cast<uint8_t>(Freq(s) + 4);
        SetSummFreq(MinContext, SummFreq(MinContext) + 4);
        if (Freq(s) > kMaxFreq) Rescale();
        ++EscCount;
    }
    void MaskAll(uint32_t c) {
        uint32_t s = Stats(c);
        for (int i = NumStats(c); i > 0; --i, s += kStateSize) CharMask[Sym(s)] = EscCount;
    }

    // Needs a context with one state, which always has a suffix because the root keeps 256. The
    // previous symbol is read through FoundState. After a success, with 3 symbols in the suffix
    // and a previous symbol from 0x40 up, the column is 1 + 4 + 8 = 13.
    uint16_t& BinProbability() {
        uint32_t mc = MinContext;
        HiBitsFlag = HB2Flag[Sym(FoundState)];
        int column = PrevSuccess + NS2BSIndx[NumStats(Suffix(mc)) - 1] + HiBitsFlag;
        return BinSumm[Freq(OneState(mc)) - 1][column];
    }
    void BinFound(uint16_t& bs) {
        // A value of 8192 rises by 128 - 64 to 8256. The rounding stops the climb at 16352, so the
        // escape keeps a share.
        bs = static_cast<uint16_t>(bs + kInterval - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
        uint32_t s = OneState(MinContext);
        FoundState = s;
        // The cap at 128 keeps the row index of BinSumm within its 128 rows.
        Freq(s) = static_cast<uint8_t>(Freq(s) + (Freq(s) < 128));
        PrevSuccess = 1;
    }
    void BinEscape(uint16_t& bs) {
        bs = static_cast<uint16_t>(bs - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
        // The top 4 of the 14 bits select the entry. InitEsc is used when UpdateModel turns a
        // one-state context into one with several.
        InitEsc = kExpEscape[bs >> 10];
        NumMasked = 1;
        CharMask[Sym(OneState(MinContext))] = EscCount;
        PrevSuccess = 0;
        FoundState = 0;
    }

    // Escape estimate for a context entered with `unmasked` symbols left.
    See* EscapeSee(int unmasked, uint32_t& escFreq) {
        uint32_t mc = MinContext;
        int ns = NumStats(mc);
        // All 256 symbols are present, so an escape from here can only be the end mark and gets
        // the fixed share 1. DummySee lets callers update an estimate that is not read.
        if (ns == 256) {
            escFreq = 1;
            return &DummySee;
        }
        // Four yes-or-no facts form the column: how many symbols the suffix adds, whether counts
        // are low on average, whether more symbols are masked than left, and the class of the
        // previous symbol.
        int column = (unmasked < NumStats(Suffix(mc)) - ns) + 2 * (SummFreq(mc) < 11u * static_cast<uint32_t>(ns)) +
                     4 * (NumMasked > unmasked) + HiBitsFlag;
        See* see = &See2[NS2Indx[unmasked - 1]][column];
        escFreq = see->Mean();
        return see;
    }
    // Moves to the next suffix with symbols left unmasked; false past the root.
    bool EscapeToSuffix(int& unmasked) {
        // A context with no more symbols than were already masked offers nothing new and is passed
        // over without coding anything. Once false is returned MinContext is 0, so the model must
        // be prepared again before further use.
        do {
            ++OrderFall;
            MinContext = Suffix(MinContext);
            if (!MinContext) return false;
            unmasked = NumStats(MinContext) - NumMasked;
        } while (unmasked <= 0);
        return true;
    }

    // --- encoding ---
    void EncodeFirst(RangeEncoder& rc, int c) {
        uint32_t mc = MinContext;
        uint32_t s = Stats(mc);
        uint32_t total = SummFreq(mc);
        if (Sym(s) == c) {
            rc.Encode(0, Freq(s), total);
            // Judged on the count before UpdateFirst changes it, as in DecodeFirst.
            PrevSuccess = 2 * Freq(s) > total;
            UpdateFirst(s);
            return;
        }
        PrevSuccess = 0;
        uint32_t low = Freq(s);
        for (int i = NumStats(mc) - 1; i > 0; --i) {
            s += kStateSize;
            if (Sym(s) == c) {
                rc.Encode(low, Freq(s), total);
                UpdateOther(s);
                return;
            }
            low += Freq(s);
        }
        // FoundState still refers to the previous symbol here; it is cleared only at the end.
        HiBitsFlag = HB2Flag[Sym(FoundState)];
        rc.Encode(low, total - low, total);
        NumMasked = NumStats(mc);
        MaskAll(mc);
        FoundState = 0;
    }
    void EncodeBinary(RangeEncoder& rc, int c) {
        uint16_t& bs = BinProbability();
        if (Sym(OneState(MinContext)) == c) {
            // The probability is used first and adapted afterwards, because the decoder knows only
            // the old value when it reads the bit.
            rc.EncodeBit(bs, false);
            BinFound(bs);
        } else {
            rc.EncodeBit(bs, true);
            BinEscape(bs);
        }
    }
    void EncodeMasked(RangeEncoder& rc, int c, int unmasked) {
        uint32_t escFreq;
        See* see = EscapeSee(unmasked, escFreq);
        uint32_t mc = MinContext;
        uint32_t s = Stats(mc), found = 0, low = 0, hiCnt = 0;
        // The scan goes on after a match, since the total of all unmasked counts is needed. The
        // end mark -1 matches no symbol and so ends in the escape branch.
        for (int i = NumStats(mc); i > 0; --i, s += kStateSize) {
            uint32_t f = UnmaskedFreq(s);
            if (Sym(s) == c && f) {
                found = s;
                low = hiCnt;
            }
            hiCnt += f;
        }
        if (found) {
            rc.Encode(low, Freq(found), hiCnt + escFreq);
            see->Update();
            UpdateMasked(found);
        } else {
            rc.Encode(hiCnt, escFreq, hiCnt + escFreq);
            see->Summ = static_cast<uint16_t>(see->Summ + hiCnt + escFreq);
            MaskAll(mc);
            NumMasked = NumStats(mc);
        }
    }
    // c == -1 codes the end mark (an escape down past the root).
    void EncodeSymbol(RangeEncoder& rc, int c) {
        if (NumStats(MinContext) != 1)
            EncodeFirst(rc, c);
        else
            EncodeBinary(rc, c);
        while (!FoundState) {
            int unmasked = 0;
            if (!EscapeToSuffix(unmasked)) return;
            EncodeMasked(rc, c, unmasked);
        }
        AfterSymbol();
    }

    // --- decoding ---
    void DecodeFirst(RangeDecoder& rd) {
        uint32_t mc = MinContext;
        uint32_t s = Stats(mc);
        uint32_t total = SummFreq(mc);
        uint32_t count = rd.Threshold(total);
        uint32_t hiCnt = Freq(s);
        if (count < hiCnt) {
            rd.Decode(0, hiCnt);
            PrevSuccess = 2 * hiCnt > total;
            UpdateFirst(s);
            return;
        }
        PrevSuccess = 0;
        for (int i = NumStats(mc) - 1; i > 0; --i) {
            s += kStateSize;
            hiCnt += Freq(s);
            if (hiCnt > count) {
                rd.Decode(hiCnt - Freq(s), Freq(s));
                UpdateOther(s);
                return;
            }
        }
        HiBitsFlag = HB2Flag[Sym(FoundState)];
        rd.Decode(hiCnt, total - hiCnt);
        NumMasked = NumStats(mc);
        MaskAll(mc);
        FoundState = 0;
    }
    void DecodeBinary(RangeDecoder& rd) {
        uint16_t& bs = BinProbability();
        if (rd.BitThreshold() < bs) {
            rd.Decode(0, bs);
            BinFound(bs);
        } else {
            rd.Decode(bs, kBinScale - bs);
            BinEscape(bs);
        }
    }
    void DecodeMasked(RangeDecoder& rd, int unmasked) {
        uint32_t escFreq;
        See* see = EscapeSee(unmasked, escFreq);
        uint32_t mc = MinContext;
        uint32_t hiCnt = 0;
        uint32_t s = Stats(mc);
        for (int i = NumStats(mc); i > 0; --i, s += kStateSize) hiCnt += UnmaskedFreq(s);
        uint32_t count = rd.Threshold(hiCnt + escFreq);
        if (count < hiCnt) {
            uint32_t low = 0;
            s = Stats(mc);
            // Needs no end test: count is below the sum of the unmasked counts. It cannot stop on
            // a masked state, whose share is 0.
            for (;; s += kStateSize) {
                uint32_t f = UnmaskedFreq(s);
                if (low + f > count) break;
                low += f;
            }
            rd.Decode(low, Freq(s));
            see->Update();
            UpdateMasked(s);
        } else {
            rd.Decode(hiCnt, escFreq);
            see->Summ = static_cast<uint16_t>(see->Summ + hiCnt + escFreq);
            MaskAll(mc);
            NumMasked = NumStats(mc);
        }
    }
    // The next symbol, or -1 at the end mark.
    int DecodeSymbol(RangeDecoder& rd) {
        if (NumStats(MinContext) != 1)
            DecodeFirst(rd);
        else
            DecodeBinary(rd);
        while (!FoundState) {
            int unmasked = 0;
            if (!EscapeToSuffix(unmasked)) return -1;
            DecodeMasked(rd, unmasked);
        }
        // Must be read before AfterSymbol, which may restart the model and point FoundState
        // elsewhere.
        int symbol = Sym(FoundState);
        AfterSymbol();
        return symbol;
    }
};

// Bits 0 to 3 hold the order minus 1, bits 4 to 11 the megabytes minus 1, and bits 12 to 15 the
// value 6. Order 6 with 16 MB gives 0x60F5. The arguments are not checked here.
uint32_t PpmdParameterWord(int order, int memoryMB) {
    return static_cast<uint32_t>(order - 1) | (static_cast<uint32_t>(memoryMB - 1) << 4) |
           (static_cast<uint32_t>('G' - 'A') << 12);
}

// order and memoryMB are also written when only the final order check fails, so use them only
// after true.
bool PpmdParseParameterWord(uint32_t word, int& order, int& memoryMB) {
    if (((word >> 12) & 0xF) != static_cast<uint32_t>('G' - 'A') || (word >> 16) != 0) return false;
    order = static_cast<int>(word & 0xF) + 1;
    memoryMB = static_cast<int>((word >> 4) & 0xFF) + 1;
    return order >= TPpmdModel::MinOrder;
}

TPpmdModel::TPpmdModel() : impl_(std::make_unique<Impl>()) {}
TPpmdModel::~TPpmdModel() = default;

// Zero until a first block has been coded.
size_t TPpmdModel::MemorySize() const { return impl_->ArenaSize; }

static bool ValidParameters(int order, int memoryMB) {
    return order >= TPpmdModel::MinOrder && order <= TPpmdModel::MaxOrder && memoryMB >= 1 &&
           memoryMB <= TPpmdModel::MaxMemoryMB;
}

// Appends to out. On failure, be it bad parameters, no memory or the length limit, out may hold
// part of the data and the caller must discard it.
bool TPpmdModel::Encode(const uint8_t* data, size_t size, int order, int memoryMB,
                        std::vector<uint8_t>& out, size_t maxOut) {
    if (!ValidParameters(order, memoryMB)) return false;
    try {
        impl_->Prepare(order, memoryMB);
    } catch (const std::bad_alloc&) {
        return false;
    }
    RangeEncoder rc(out, maxOut);
    for (size_t i = 0; i < size && !rc.Failed(); ++i) impl_->EncodeSymbol(rc, data[i]);
    // The end mark lets the decoder confirm that the block stops where expected.
    impl_->EncodeSymbol(rc, -1);
    rc.Flush();
    return !rc.Failed();
}

// Succeeds only if exactly size symbols are followed by the end mark. After a failure the buffer
// may be partly filled.
bool TPpmdModel::Decode(const uint8_t* in, size_t inSize, int order, int memoryMB, uint8_t* out, size_t size) {
    if (!ValidParameters(order, memoryMB)) return false;
    try {
        impl_->Prepare(order, memoryMB);
    } catch (const std::bad_alloc&) {
        return false;
    }
    RangeDecoder rd(in, inSize);
    for (size_t i = 0; i < size; ++i) {
        int c = impl_->DecodeSymbol(rd);
        if (c < 0 || rd.Failed()) return false;
        out[i] = static_cast<uint8_t>(c);
    }
    return impl_->DecodeSymbol(rd) == -1 && !rd.Failed();
}

bool TPpmdModel::CompressBlock(const uint8_t* data, size_t size, int order, int memoryMB,
                               std::vector<uint8_t>& out, size_t maxOut) {
    if (maxOut < 4) return false;
    uint32_t word = PpmdParameterWord(order, memoryMB);
    // The word is stored lowest byte first and counts towards maxOut when out starts empty. It
    // stays in out even if Encode then fails.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return Encode(data, size, order, memoryMB, out, maxOut);
}

bool TPpmdModel::DecompressBlock(const uint8_t* in, size_t inSize, uint8_t* out, size_t size) {
    if (inSize < 4) return false;
    uint32_t word = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                    static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    int order = 0, memoryMB = 0;
    if (!PpmdParseParameterWord(word, order, memoryMB)) return false;
    return Decode(in + 4, inSize - 4, order, memoryMB, out, size);
}

} // namespace vistrel
