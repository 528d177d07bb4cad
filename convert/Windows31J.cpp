#include "Windows31J.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <iconv.h>

namespace convert::xml {

namespace {

// The converter of this thread: the system's CP932 table, which agrees with Windows on every
// character it holds.
class Converter
{
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (IsOpen())
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return handle_; }

private:
    iconv_t handle_;
};

thread_local bool failed = false;

bool IsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The UTF-8 of the single bytes Windows reads although the code page's table has no character for
// them; empty for every other byte.
const char* WindowsOnlyByte(unsigned char c)
{
    switch (c) {
    case 0x80:
        return "\xC2\x80"; // U+0080
    case 0xA0:
        return "\xEF\xA3\xB0"; // U+F8F0
    case 0xFD:
        return "\xEF\xA3\xB1"; // U+F8F1
    case 0xFE:
        return "\xEF\xA3\xB2"; // U+F8F2
    case 0xFF:
        return "\xEF\xA3\xB3"; // U+F8F3
    default:
        return nullptr;
    }
}

const char NoCharacter[] = "\xEF\xBF\xBF"; // U+FFFF

// Copies text (NUL-terminated) to out at o when it fits.
bool Put(const char* text, unsigned char* out, int& o, int outSize)
{
    int length = 0;
    while (text[length])
        ++length;
    if (outSize - o < length)
        return false;
    for (int k = 0; k < length; ++k)
        out[o++] = static_cast<unsigned char>(text[k]);
    return true;
}

// The end of the run of code-page characters that starts at i: it stops before a byte only Windows
// reads and before a lead byte whose second byte has not arrived yet.
int RunEnd(const unsigned char* in, int i, int size)
{
    while (i < size && !WindowsOnlyByte(in[i])) {
        if (IsLeadByte(in[i])) {
            if (i + 1 >= size)
                break;
            i += 2;
        } else {
            ++i;
        }
    }
    return i;
}

} // namespace

int DecodeWindows31J(unsigned char* out, int* outLength, const unsigned char* in, int* inLength)
{
    thread_local Converter converter("UTF-8", "CP932");
    if (!converter.IsOpen())
        return -2;
    const int inSize = *inLength;
    const int outSize = *outLength;
    int i = 0;
    int o = 0;
    while (i < inSize) {
        const int runEnd = RunEnd(in, i, inSize);
        if (runEnd > i) {
            char* from = reinterpret_cast<char*>(const_cast<unsigned char*>(in + i));
            char* to = reinterpret_cast<char*>(out + o);
            size_t fromLeft = size_t(runEnd - i);
            size_t toLeft = size_t(outSize - o);
            const size_t done = iconv(converter.Handle(), &from, &fromLeft, &to, &toLeft);
            const int stopError = done == static_cast<size_t>(-1) ? errno : 0;
            i = runEnd - int(fromLeft);
            o = outSize - int(toLeft);
            if (stopError == E2BIG)
                break;
            if (stopError != 0) { // EILSEQ (or EINVAL): no character starts here
                if (!Put(NoCharacter, out, o, outSize))
                    break;
                failed = true;
                ++i;
            }
            continue;
        }
        const char* windowsOnly = WindowsOnlyByte(in[i]);
        if (!windowsOnly || !Put(windowsOnly, out, o, outSize))
            break; // a lead byte at the end waits for its second byte; or no room left
        ++i;
    }
    *inLength = i;
    *outLength = o;
    return o;
}

namespace {

// The length of the UTF-8 character that starts with lead (1 for a byte that starts none).
int Utf8Length(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2)
        return 2;
    return 1;
}

// The byte a character of DecodeWindows31J's own stands for: the bytes only Windows reads, and one
// byte for a byte that was no character. -1 for every other character.
int OwnByteOf(const unsigned char* character, int length)
{
    static constexpr unsigned char windowsOnly[] = {0x80, 0xA0, 0xFD, 0xFE, 0xFF};
    for (const unsigned char c : windowsOnly) {
        const char* text = WindowsOnlyByte(c);
        if (std::strlen(text) == size_t(length) && std::memcmp(text, character, size_t(length)) == 0)
            return c;
    }
    if (length == 3 && std::memcmp(NoCharacter, character, 3) == 0)
        return '?';
    return -1;
}

} // namespace

int EncodeWindows31J(unsigned char* out, int* outLength, const unsigned char* in, int* inLength)
{
    thread_local Converter converter("CP932", "UTF-8");
    if (!converter.IsOpen())
        return -2;
    const int inSize = *inLength;
    const int outSize = *outLength;
    int i = 0;
    int o = 0;
    while (i < inSize) {
        const int length = Utf8Length(in[i]);
        if (i + length > inSize)
            break; // the rest of the character comes with the next call
        if (o >= outSize)
            break;
        const int own = OwnByteOf(in + i, length);
        if (own >= 0) {
            out[o++] = static_cast<unsigned char>(own);
            i += length;
            continue;
        }
        char* from = reinterpret_cast<char*>(const_cast<unsigned char*>(in + i));
        char* to = reinterpret_cast<char*>(out + o);
        size_t fromLeft = size_t(length);
        size_t toLeft = size_t(outSize - o);
        if (iconv(converter.Handle(), &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                break;
            out[o++] = '?'; // not in the code page: no file byte of ours decodes to it
        } else {
            o = outSize - int(toLeft);
        }
        i += length;
    }
    *inLength = i;
    *outLength = o;
    return i < inSize && o > 0 ? -2 : o;
}

bool Windows31JFailed()
{
    return failed;
}

void ResetWindows31JFailure()
{
    failed = false;
}

} // namespace convert::xml
