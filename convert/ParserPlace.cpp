/*
 * Takes a snapshot of how far a libxml2 parser has got; without a context or an input, the
 * remaining fields keep their defaults.
 */
#include "ParserPlace.h"

#include <libxml/parserInternals.h>

namespace convert::xml {

ParserPlace PlaceOf(xmlParserCtxtPtr ctxt)
{
    ParserPlace place;
    if (!ctxt)
        return place;
    place.Depth = ctxt->nodeNr;
    place.Node = ctxt->node;
    const xmlParserInputPtr input = ctxt->input;
    if (!input)
        return place;
    // consumed counts bytes already dropped from the front of the buffer, so adding the offset of
    // cur gives the position in the whole decoded text.
    place.Decoded = qint64(input->consumed) + qint64(input->cur - input->base);
    const xmlCharEncodingHandler* decoder = input->buf ? input->buf->encoder : nullptr;
    place.Decoder = decoder ? decoder->name : nullptr;
    place.Raw = decoder ? qint64(input->buf->rawconsumed) : place.Decoded;
    place.Line = input->line;
    place.InputDepth = ctxt->inputNr;
    return place;
}

} // namespace convert::xml
