#pragma once

// Where a libxml2 parser has got to in what it reads. libxml2 has no call for most of this, so it
// is read from the parser's own fields, here and nowhere else: a libxml2 that renames or repurposes
// them breaks this one unit, and ParserPlaceTest says which field. Not part of the public interface
// of the library.

#include <QtGlobal>

#include <libxml/parser.h>

namespace convert::xml {

struct ParserPlace
{
    // Bytes of the decoded (UTF-8) text the parser has passed: the input's consumed count plus how
    // far its cursor is into the current buffer.
    qint64 Decoded = 0;
    // Bytes of the file the decoder has taken in (read ahead of the parser, a buffer at a time);
    // Decoded when the text is read without a decoder.
    qint64 Raw = 0;
    // The name of the decoder the input is read through; null when the text is read as it is (UTF-8).
    const char* Decoder = nullptr;
    int Line = 0;       // the line the parser is on, 1-based
    int InputDepth = 0; // inputs open: 1 for the file, more while an entity's text is read
    // Where the tree being built has got to: elements open (the document's root is 1) and the
    // innermost of them, null outside the root.
    int Depth = 0;
    xmlNodePtr Node = nullptr;
};

// The place of ctxt's current input and tree; the input's fields zero when it has none.
ParserPlace PlaceOf(xmlParserCtxtPtr ctxt);

} // namespace convert::xml
