// The one place that reads libxml2's parser fields: every field checked against a parse whose places
// are known, so that a libxml2 whose fields changed fails here, naming the field, and not somewhere
// deep in the index.
#include "ParserPlace.h"
#include "XmlSupport.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <ostream>
#include <string>
#include <vector>

using convert::xml::ParserPlace;

namespace {

// A tiny export-like file: a root and count elements <e>text</e>, each on a line of its own.
struct PlaceCase
{
    const char* Name;
    QByteArray Declaration; // what stands before the root
    QByteArray Text;        // the text of every element, in the file's encoding
    int DecodedTextBytes;   // the same text as UTF-8
    const char* Decoder;    // the decoder's name; null: read as it is
    int Count;
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.Name;
}

std::vector<PlaceCase> PlaceCases()
{
    const QByteArray japanese = "\x93\xfa\x96\x7b"; // 日本 in Shift_JIS
    return {
        {"utf8_declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "abcdef", 6, nullptr, 8},
        {"utf8_undeclared", "", "\xe6\x97\xa5\xe6\x9c\xac", 6, nullptr, 8},
        // Long enough that libxml2 lets go of the text it passed, so the consumed count moves too.
        {"utf8_long", "<?xml version=\"1.0\"?>\n", "abcdef", 6, nullptr, 4000},
        {"shift_jis", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n", japanese, 6, "CP932", 8},
        {"shift_jis_long", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n", japanese, 6, "CP932", 4000},
    };
}

// What the end-of-element handler saw, before the tree builder closed the element.
struct Seen
{
    ParserPlace Place;
    std::string NodeName;
    // xmlByteConsumed, libxml2's own count of the file's bytes behind the parser, for the first few
    // ends (it decodes again what the parser has yet to read, so it costs too much at every end);
    // -1 after them.
    long RawByApi = -1;
};

struct Recorder
{
    std::vector<Seen> Ends;
};

void RecordEnd(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(context);
    auto& recorder = *static_cast<Recorder*>(static_cast<convert::xml::ParseRecord*>(ctxt->_private)->Owner);
    Seen seen;
    seen.Place = convert::xml::PlaceOf(ctxt);
    if (seen.Place.Node)
        seen.NodeName = reinterpret_cast<const char*>(seen.Place.Node->name);
    if (recorder.Ends.size() < 16)
        seen.RawByApi = xmlByteConsumed(ctxt);
    recorder.Ends.push_back(seen);
    xmlSAX2EndElementNs(context, localName, prefix, uri);
}

class PlaceOfParser : public testing::TestWithParam<PlaceCase>
{
};

TEST_P(PlaceOfParser, ReadsEveryFieldAsTheParserMeansIt)
{
    const PlaceCase& c = GetParam();
    const QByteArray element = "<e>" + c.Text + "</e>\n";
    QByteArray file = c.Declaration + "<r>\n";
    for (int i = 0; i < c.Count; ++i)
        file += element;
    file += "</r>\n";

    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    convert::xml::Input input;
    input.Attach(buffer, QStringLiteral("place.xml"));
    convert::xml::ParseRecord record;
    Recorder recorder;
    record.Owner = &recorder;
    xmlParserCtxtPtr ctxt = convert::xml::NewContext(input, record);
    ASSERT_NE(ctxt, nullptr);
    ctxt->sax->endElementNs = RecordEnd;
    const bool wellFormed = convert::xml::ParseDocument(ctxt);
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    ASSERT_TRUE(wellFormed) << record.Message.toStdString();
    ASSERT_EQ(recorder.Ends.size(), size_t(c.Count) + 1);

    const qint64 head = c.Declaration.size() + 4; // the declaration and "<r>\n"
    // The decoded text begins where the decoder takes over: right after the encoding declaration.
    const qint64 decodedFrom = c.Decoder ? c.Declaration.indexOf("?>") : 0;
    const qint64 decodedElement = 3 + c.DecodedTextBytes + 5;
    const qint64 rawElement = element.size();
    for (int i = 0; i <= c.Count; ++i) {
        SCOPED_TRACE("end of element " + std::to_string(i + 1));
        const Seen& seen = recorder.Ends[size_t(i)];
        const bool root = i == c.Count;
        // Each end is met just after its end tag.
        const qint64 decoded =
            (root ? head + c.Count * decodedElement + 4 : head + i * decodedElement + decodedElement - 1) - decodedFrom;
        const qint64 raw = root ? head + c.Count * rawElement + 4 : head + i * rawElement + rawElement - 1;
        ASSERT_EQ(seen.Place.Decoded, decoded)
            << "xmlParserInput's consumed + (cur - base) is no longer the place in the decoded text";
        ASSERT_EQ(seen.Place.Line,
                  root ? c.Count + 3 - (c.Declaration.isEmpty() ? 1 : 0) : i + (c.Declaration.isEmpty() ? 2 : 3))
            << "xmlParserInput's line is no longer the line the parser is on";
        ASSERT_EQ(seen.Place.InputDepth, 1) << "xmlParserCtxt's inputNr no longer counts the inputs open";
        ASSERT_EQ(seen.Place.Depth, root ? 1 : 2) << "xmlParserCtxt's nodeNr no longer counts the elements open";
        ASSERT_EQ(seen.NodeName, root ? "r" : "e") << "xmlParserCtxt's node is no longer the element being ended";
        if (seen.RawByApi >= 0) {
            ASSERT_EQ(seen.RawByApi, raw); // the fixture's own arithmetic, by libxml2's public count
        }
        if (!c.Decoder) {
            ASSERT_EQ(seen.Place.Decoder, nullptr) << "xmlParserInputBuffer's encoder is set for a file read as it is";
            ASSERT_EQ(seen.Place.Raw, decoded) << "a file read as it is has its raw place apart from the decoded one";
            continue;
        }
        ASSERT_NE(seen.Place.Decoder, nullptr) << "xmlParserInputBuffer's encoder is no longer the decoder in use";
        ASSERT_STREQ(seen.Place.Decoder, c.Decoder) << "xmlCharEncodingHandler's name is no longer the decoder's name";
        // The decoder reads ahead of the parser, never past the end of the file.
        ASSERT_GE(seen.Place.Raw, raw) << "xmlParserInputBuffer's rawconsumed is behind the parser's place";
        ASSERT_LE(seen.Place.Raw, file.size()) << "xmlParserInputBuffer's rawconsumed is past the end of the file";
    }
    if (c.Decoder) {
        EXPECT_EQ(recorder.Ends.back().Place.Raw, file.size())
            << "xmlParserInputBuffer's rawconsumed does not reach the end of the file once it is read";
    }
}

TEST(PlaceOfParser, GivesNothingWithoutAParser)
{
    const ParserPlace place = convert::xml::PlaceOf(nullptr);
    EXPECT_EQ(place.Decoded, 0);
    EXPECT_EQ(place.Raw, 0);
    EXPECT_EQ(place.Decoder, nullptr);
    EXPECT_EQ(place.Line, 0);
    EXPECT_EQ(place.Depth, 0);
    EXPECT_EQ(place.Node, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, PlaceOfParser, testing::ValuesIn(PlaceCases()),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.Name); });

} // namespace
