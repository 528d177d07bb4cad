#pragma once

// The decoder libxml2 uses for exports in Shift_JIS (any spelling), which are read as Windows reads
// them. Not part of the public interface of the library.

namespace convert::xml {

// Decodes Windows-31J (CP932) bytes into UTF-8, as libxml2 asks an input decoder to (the number of
// bytes taken and written come back in inLength and outLength; a character cut at the end of in is
// left for the next call). Besides the characters of the code page, the single bytes 0x80, 0xA0
// and 0xFD to 0xFF read as Windows reads them (U+0080, U+F8F0, U+F8F1 to U+F8F3). A byte that is no
// character becomes U+FFFF, which XML forbids, so the parser stops on it and tells its line and
// column; Windows31JFailed then says so.
int DecodeWindows31J(unsigned char* out, int* outLength, const unsigned char* in, int* inLength);

// Encodes UTF-8 back into Windows-31J, as libxml2 asks an output encoder to. libxml2 uses it only to
// tell how many bytes of the file the parser has read (the index of an export keeps such places), so
// what matters is that each character takes as many bytes as it took in the file: the single bytes
// DecodeWindows31J reads as Windows does go back to themselves, and U+FFFF (a byte that was no
// character) becomes one byte. A character cut at the end of in is left for the next call; -2 when
// out is full and more is left.
int EncodeWindows31J(unsigned char* out, int* outLength, const unsigned char* in, int* inLength);

// Whether DecodeWindows31J met a byte that is no character on this thread since the last reset.
bool Windows31JFailed();
void ResetWindows31JFailure();

} // namespace convert::xml
