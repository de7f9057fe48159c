#pragma once
// iconv's CP936 decoder for the client tests: the oracle of the GBK texts, and the way a
// golden file shows them to a reader.
#include <iconv.h>

#include <string>

namespace vistrel::test {

// "(invalid)" when iconv refuses the bytes, "(no iconv)" without a CP936 decoder.
inline std::string Cp936ToUtf8(const std::string& gbk) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == iconv_t(-1)) return "(no iconv)";
    std::string in = gbk, out(gbk.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t srcLeft = in.size(), dstLeft = out.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == size_t(-1) || srcLeft) return "(invalid)";
    out.resize(out.size() - dstLeft);
    return out;
}

} // namespace vistrel::test
