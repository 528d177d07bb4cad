#!/usr/bin/env python3
"""Generate synthetic blog export files for tests and benchmarks.

The output has the shape the converter reads:

    <?xml version="1.0" encoding="..."?>
    <!-- document-level comment -->
    <export>                      root element
      <entries>                   first child of the root: the container
        <entry id="1">            one element per blog entry
          <entry_id>..</entry_id> extra elements the converter ignores
          <name>..</name>         author
          <title>..</title>
          <summary>..</summary>   body (HTML, escaped as text or in CDATA)
          <contents>..</contents> extended body
          <com_flg>..</com_flg>
          <track_flg>..</track_flg>
          <relese_dtime>..</relese_dtime>
          <img_file1>..</img_file1> .. <img_file3>..</img_file3>
          <category>..</category>, <tags><tag>..</tag></tags>
        </entry>
        ...
      </entries>
      <blog_info>..</blog_info>   later children of the root are ignored
    </export>

Output is a pure function of the arguments (seeded random numbers only).

The first entries walk through fixed edge cases (release times with hours
00, 11, 12, 13 and 23, malformed and empty times, every flag variant, empty
and whitespace-only titles); later entries draw them at low rates.

Encodings: with --encoding shift_jis or euc-jp, every character whose
mapping differs between common decoders (characters outside JIS X 0208,
the wave dash family, backslash and tilde, which some Shift_JIS decoders
read as yen sign and overline) is written as a numeric character
reference in text content, and replaced by U+3013 GETA MARK inside CDATA
sections, where references are not recognised. The parsed text of a
UTF-8 file therefore keeps those characters, while the other encodings
carry them as references (or as the geta mark in CDATA).

The file named by -o appears only when it is complete (it is written
under a temporary name first), so a caller may reuse an existing file.

With --wordpress-shapes, entries also take the shapes that WordPress's importer
is hard on, drawn from a random sequence of their own (without the option the
output is the same as before): titles written in several spellings that the
database compares as one (case, width, kana, zero-width and variation
characters), each group at one release time; titles "" and "0", the "0" ones
at the release time of an earlier entry; more undated entries; lines over
8,191 bytes inside an attribute value, <script>, <style> and <textarea>,
starting at a random offset so that a cut at 8,191 bytes may fall inside a
character; <pre> blocks with indentation and blank lines; <!--more--> in the
body.

Usage:
    gen_export.py --entries N --seed S [--body-bytes B]
                  [--encoding utf-8|shift_jis|euc-jp] [--wordpress-shapes]
                  [--blog-url URL] -o FILE

With --blog-url, the pictures the bodies reference are under that address
(images/pNNNNNNN.jpg and images/long.jpg) instead of http://www.example.com/,
so that a picture server there answers them; img_file names (with folders,
some Japanese) are relative to it as they are to any blog's address.
"""

import argparse
import os
import random
import sys

# --------------------------------------------------------------------------
# Content pools.  Everything below is text *after* XML parsing: HTML source
# with HTML-level entities such as "&rarr;" or "&amp;amp;".  The serializer
# escapes it for the XML file.
# --------------------------------------------------------------------------

JA_SENTENCES = (
    "今日は朝から雨が降っていました。",
    "駅前の新しいカフェに行ってみました。",
    "週末は家族で近くの公園を散歩しました。",
    "桜の季節になると、毎年この川沿いを歩きたくなります。",
    "久しぶりに実家へ帰り、母の手料理を食べました。",
    "仕事帰りに本屋へ寄って、気になっていた小説を買いました。",
    "このブログを始めてから、もうすぐ三年になります。",
    "写真は昨日撮ったものです。",
    "夏休みの旅行先をまだ決めかねています。",
    "新しいカメラの使い方をようやく覚えました。",
    "台風の影響で電車が大幅に遅れました。",
    "近所の商店街で秋祭りが開かれました。",
    "ラーメン屋の行列に三十分並びました。",
    "庭のトマトが赤くなってきました。",
    "明日は早起きして山に登る予定です。",
    "皆さんはどう思いますか？",
    "コメントをいただけると嬉しいです。",
    "詳しくは下の写真をご覧ください。",
    "東京から京都まで新幹線で約二時間十五分です。",
    "気温は三十五度を超え、まさに真夏日でした。",
    "図書館で調べものをしていたら、あっという間に夕方でした。",
    "猫が窓辺で気持ちよさそうに昼寝をしています。",
    "友人の結婚式に出席しました。おめでとう！",
    "年末の大掃除がなかなか終わりません。",
    "ﾊﾝｶｸｶﾀｶﾅのﾒﾆｭｰが懐かしい雰囲気でした。",
    "価格は１，２８０円（税込）でした。",
    "ＰＣの調子が悪く、再起動を繰り返しています。",
    "「また来てね」と言われて、少し照れました。",
    "【お知らせ】来週の更新はお休みします。",
    "※この記事は以前の内容を修正したものです。",
    "◆本日のメニュー：カレーライス、サラダ、スープ",
    "★★★☆☆　評価は星三つです。",
    "♪を聴きながら書いています。",
    "ΑΒΓの記号とБДЖの文字も使えます。",
)

# Characters outside Shift_JIS or with conflicting mappings.
JA_SENTENCES_WIDE = (
    "カフェ・オ・レ（café au lait）が美味しい店です。",
    "ソウル旅行で覚えた言葉は「감사합니다」です。",
    "今日のランチは𠮷野家の牛丼でした。",
    "①準備②調理③盛り付けの順に進めます。",
    "気分は最高です😀",
    "価格は€12でした。",
    "波ダッシュ〜と全角チルダ～は別の文字です。",
    "はしごだかの「髙」さんから連絡がありました。",
    "テスト中♥",
)

EN_SENTENCES = (
    "Today I finally finished reading the book.",
    "The weather was perfect for a walk by the river.",
    "Click the picture to see it in full size.",
    "Thanks for all the comments on the last post!",
    "AT&T and R&D are written with a bare ampersand.",
    "The recipe needs 2 cups of flour, 1 egg and a pinch of salt.",
    "See you next week.",
    "Note: prices may change without notice.",
    "Saved under C:\\Users\\taro\\Pictures and ~/photos.",
    "In code: if (a < b && b > c) { return; }",
)

# HTML-level entity snippets: names the converter decodes, double-escaped
# ones, unknown ones and look-alikes that must stay unchanged.
ENTITY_SNIPPETS = (
    "東京&rarr;大阪", "戻る&larr;", "&uarr;ページの先頭へ", "&darr;詳細は下記",
    "3&times;4=12", "気温&minus;5度", "&ldquo;引用文&rdquo;", "続きます&hellip;",
    "&quot;quoted&quot;", "&lt;strong&gt;タグ&lt;/strong&gt;", "A&nbsp;&nbsp;B",
    "Tom &amp; Jerry", "Q&amp;amp;A", "&amp;lt;p&amp;gt;", "&amp;amp;amp;",
    "&amp;rarr;", "&amp;nbsp;", "&copy; 2008", "&reg;", "&#169;", "&#x3042;",
    "&amp;copy;", "&AMP;", "&hellip", "&ampamp;", "&&amp;;", "&Rarr;",
)

TITLES = (
    "今日の出来事", "旅行記 {e} 京都", "新しいカメラを買いました", "週末の料理",
    "Q&amp;A まとめ", "{e}", "お知らせ", "読書メモ「{j}」", "Weekend trip",
    "Review: coffee shops", "雑記", "第{n}回 定例報告", "&quot;夏&quot;の思い出&hellip;",
    "A &amp;amp; B", "ﾒﾓ", "café めぐり", "2008年の振り返り", "&lt;重要&gt; 更新停止のお知らせ",
)

AUTHORS = (
    "山田花子", "佐藤 太郎", "taro", "Hanako Y.", "たろう&amp;はなこ",
    "管理人", "ｹﾝｼﾞ", "Café店主", "鈴木&nbsp;一郎", "",
)

CATEGORIES = ("日記", "旅行", "グルメ", "写真", "お知らせ", "book", "未分類")
TAGS = ("京都", "カフェ", "ラーメン", "猫", "camera", "travel", "写真", "料理")

INLINE = (
    "<b>{}</b>", "<strong>{}</strong>", "<em>{}</em>",
    '<a href="http://www.example.com/archive/{n}.html">{}</a>',
    '<span style="color:#ff0000;">{}</span>', '<font size="2">{}</font>',
)

# Release times that every generated file starting with enough entries
# contains, in this order.
EDGE_TIMES = (
    "2008-07-04 00:05:09", "2008-07-04 11:59:59", "2008-07-04 12:00:00",
    "2008-07-04 13:30:00", "2008-07-04 23:15:00", "2008-07-04 22:00:00",
    "", None, "2008-07-04", "2008-07-04 1", "2008-07-04 13", "2008/07/04 12:34:56",
    "2008-07-04T09:30:00", "2008-07-04 24:00:00", "2008-07-04 99:99:99",
    "  2008-07-04 12:00:00", "2008-07-04 12:00:00.123", "2008-07-04 ab:cd:ef",
    "2008-7-4 9:05", "unknown",
)                                  # None: no relese_dtime element at all

FLAG_CASES = ("0", "1", "", " 0", "00", None)      # None: element missing

# Titles that the database behind WordPress compares as one title.
SAME_TITLES = (
    ("日記", "日記\u200b", "日\u200b記", "日記\u2060"),
    ("葛城", "葛\U000e0100城", "葛城\u200c"),
    ("ABC", "abc", "Abc", "ＡＢＣ"),
    ("ハハ", "パパ", "はは", "ﾊﾊ"),
    ("カメラ", "ｶﾒﾗ", "かめら"),
    ("お知らせ", "お知\u00adらせ", "お知らせ\u200d"),
)

LONG_LINE_WORDS = ("長い説明文です。", "写真の説明", "とても長い行", "a-b-c ", "🙂", "ｶﾀｶﾅ")

# --------------------------------------------------------------------------
# Serialisation helpers
# --------------------------------------------------------------------------

XML_ESCAPES = str.maketrans({"&": "&amp;", "<": "&lt;", ">": "&gt;", "\r": "&#13;"})


def _is_safe_legacy(ch):
    """True when ch encodes and decodes identically in the usual Shift_JIS,
    Windows-31J and EUC-JP codecs (so every reader sees the same text)."""
    if ch in "\\~":
        return False
    if ord(ch) < 0x80:
        return True
    try:
        sj = ch.encode("shift_jis")
        ok = (sj == ch.encode("cp932") and sj.decode("cp932") == ch
              and ch.encode("euc_jp").decode("euc_jp") == ch
              and len(ch.encode("euc_jp")) <= 2)
    except UnicodeError:
        return False
    return ok


def _all_pool_chars():
    pools = (JA_SENTENCES, JA_SENTENCES_WIDE, EN_SENTENCES, ENTITY_SNIPPETS,
             TITLES, AUTHORS, CATEGORIES, TAGS, INLINE, LONG_LINE_WORDS) + SAME_TITLES
    chars = set()
    for pool in pools:
        for s in pool:
            chars.update(s)
    chars.update("〓")
    return chars


class Serializer:
    """Escapes text for the chosen output encoding."""

    def __init__(self, encoding):
        self.encoding = encoding
        self.codec = {"utf-8": "utf-8", "shift_jis": "shift_jis",
                      "euc-jp": "euc_jp"}[encoding]
        self.decl_name = {"utf-8": "UTF-8", "shift_jis": "Shift_JIS",
                          "euc-jp": "EUC-JP"}[encoding]
        if encoding == "utf-8":
            self.text_map = XML_ESCAPES
            self.cdata_map = {}
        else:
            unsafe = [c for c in _all_pool_chars() if not _is_safe_legacy(c)]
            text_map = {ord(c): "&#%d;" % ord(c) for c in unsafe}
            text_map.update({ord(k): v for k, v in
                             (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ("\r", "&#13;"))})
            self.text_map = text_map
            self.cdata_map = {ord(c): "〓" for c in unsafe}

    def text(self, s):
        return s.translate(self.text_map)

    def cdata(self, s):
        s = s.replace("\r\n", "\n").replace("\r", "\n")   # CR cannot survive in CDATA
        assert "]]>" not in s
        return "<![CDATA[" + s.translate(self.cdata_map) + "]]>"

    def encode(self, s):
        return s.encode(self.codec)


# --------------------------------------------------------------------------
# Content generation
# --------------------------------------------------------------------------

# Where the bodies' pictures are (<img src>) unless --blog-url says otherwise.
DEFAULT_BLOG_URL = "http://www.example.com/"


class WordPressShapes:
    """The shapes of --wordpress-shapes, from a random sequence of their own."""

    def __init__(self, seed, blog_url=DEFAULT_BLOG_URL):
        self.rng = random.Random(seed * 1000003 + 25)
        self.blog_url = blog_url
        self.pending = []        # (title, release time) still to be written
        self.times = []          # release times written so far

    def time(self):
        rng = self.rng
        return "%04d-%02d-%02d %02d:%02d:%02d" % (
            rng.randint(2004, 2012), rng.randint(1, 12), rng.randint(1, 28),
            rng.randrange(24), rng.randrange(60), rng.randrange(60))

    def title_and_time(self, title, dtime):
        rng = self.rng
        if self.pending:
            title, dtime = self.pending.pop(0)
        else:
            r = rng.random()
            if r < 0.06:
                group = list(rng.choice(SAME_TITLES))
                rng.shuffle(group)
                when = self.time()
                self.pending = [(t, when) for t in group[1:rng.randint(2, len(group))]]
                title, dtime = group[0], when
            elif r < 0.08:
                title = "0"
                if self.times:
                    dtime = rng.choice(self.times)
            elif r < 0.09:
                title = ""
            elif r < 0.15:
                dtime = rng.choice((None, "", "unknown"))
        if dtime:
            self.times.append(dtime)
        return title, dtime

    def long_line(self):
        rng = self.rng
        out = ["x" * rng.randrange(8)]
        size = 0
        target = rng.randint(8300, 20000)
        while size < target:
            word = rng.choice(LONG_LINE_WORDS)
            out.append(word)
            size += len(word.encode("utf-8"))
        return "".join(out)

    def body(self, summary):
        rng = self.rng
        r = rng.random()
        if r < 0.02:
            extra = '<p><img src="%simages/long.jpg" alt="%s" /></p>' % (self.blog_url, self.long_line())
        elif r < 0.04:
            extra = '<script>var note = "%s";</script>' % self.long_line()
        elif r < 0.05:
            extra = '<style>.note::after { content: "%s"; }</style>' % self.long_line()
        elif r < 0.06:
            extra = "<textarea>%s</textarea>" % self.long_line()
        elif r < 0.12:
            extra = ("<pre>\nint main()\n{\n    return 0;\n\n        // %s\n}\n</pre>"
                     % rng.choice(JA_SENTENCES))
        elif r < 0.18:
            extra = "<!--more-->"
        else:
            return summary
        parts = summary.split("\n")
        at = rng.randrange(len(parts) + 1)
        return "\n".join(parts[:at] + [extra] + parts[at:])


class EntryMaker:
    def __init__(self, rng, body_bytes, shapes=None, blog_url=DEFAULT_BLOG_URL):
        self.rng = rng
        self.blog_url = blog_url
        self.body_bytes = body_bytes
        self.shapes = shapes

    # -- small pieces ------------------------------------------------------

    def sentence(self):
        r = self.rng.random()
        if r < 0.62:
            s = self.rng.choice(JA_SENTENCES)
        elif r < 0.67:
            s = self.rng.choice(JA_SENTENCES_WIDE)
        elif r < 0.85:
            s = self.rng.choice(EN_SENTENCES)
            return s + " "
        else:
            s = self.rng.choice(ENTITY_SNIPPETS) + self.rng.choice(JA_SENTENCES)
        if self.rng.random() < 0.15:
            wrap = self.rng.choice(INLINE)
            s = wrap.format(s, n=self.rng.randrange(1, 9999))
        return s

    def paragraph(self):
        rng = self.rng
        kind = rng.random()
        sentences = "".join(self.sentence() for _ in range(rng.randint(2, 6)))
        if kind < 0.50:
            return "<p>" + sentences + "</p>"
        if kind < 0.65:
            # plain lines with <br />, several physical lines
            lines = [self.sentence() for _ in range(rng.randint(2, 4))]
            return "<br />\n".join(lines) + "<br />"
        if kind < 0.75:
            items = "\n".join("<li>" + self.sentence() + "</li>"
                              for _ in range(rng.randint(2, 5)))
            return "<ul>\n" + items + "\n</ul>"
        if kind < 0.82:
            return ('<img src="%simages/p%07d.jpg" alt="%s" '
                    'width="400" height="300" />' % (self.blog_url, rng.randrange(10 ** 7), "写真"))
        if kind < 0.88:
            return "<blockquote>" + sentences + "</blockquote>"
        if kind < 0.93:
            return "<div>\t" + sentences + "</div>"          # tab inside
        if kind < 0.97:
            return sentences                                   # bare text
        return "<p>" + sentences + "\r\n" + self.sentence() + "</p>"  # CR LF in text

    def html(self, target):
        """HTML source of roughly target UTF-8 bytes, several lines."""
        parts = []
        size = 0
        while size < target:
            p = self.paragraph()
            parts.append(p)
            size += len(p.encode("utf-8")) + 1
        sep = "\n\n" if self.rng.random() < 0.3 else "\n"
        body = sep.join(parts)
        r = self.rng.random()
        if r < 0.004:
            body += "\r"                  # value ending in a lone CR
        elif r < 0.008:
            body = body.replace("\n", "\r", 1)   # one lone CR inside
        return body

    def title(self):
        rng = self.rng
        t = rng.choice(TITLES)
        return t.format(e=rng.choice(ENTITY_SNIPPETS), j=rng.choice(("雪国", "こころ", "羅生門")),
                        n=rng.randint(1, 120))

    def release_time(self):
        rng = self.rng
        r = rng.random()
        if r < 0.06:
            return rng.choice(EDGE_TIMES)
        return "%04d-%02d-%02d %02d:%02d:%02d" % (
            rng.randint(2004, 2012), rng.randint(1, 12), rng.randint(1, 28),
            rng.randrange(24), rng.randrange(60), rng.randrange(60))

    def flag(self):
        r = self.rng.random()
        if r < 0.60:
            return "1"
        if r < 0.88:
            return "0"
        return self.rng.choice(FLAG_CASES)

    def picture(self, k):
        rng = self.rng
        r = rng.random()
        if r < 0.45:
            return None if rng.random() < 0.5 else ""
        if r < 0.97:
            return "images/%04d%02d/p%06d_%d.%s" % (
                rng.randint(2004, 2012), rng.randint(1, 12), rng.randrange(10 ** 6), k,
                rng.choice(("jpg", "jpg", "JPG", "png", "gif")))
        return "写真%d.jpg" % k

    # -- one entry --------------------------------------------------------

    def entry(self, index, ser):
        """Return the XML text of entry number index (0-based)."""
        rng = self.rng
        fields = []          # (element name, value or None, mode)

        # title: empty variants are "" (empty element), None (missing),
        # or whitespace only (dropped by the parser, so empty as well)
        after_edges = index - len(EDGE_TIMES)   # right after the edge times
        if after_edges == 0:
            title = ""
        elif after_edges == 1:
            title = None
        elif after_edges == 2:
            title = "   "
        elif after_edges > 2 and rng.random() < 0.04:
            title = rng.choice(("", "", None, " ", "\n      "))
        else:
            title = self.title()

        if index < len(EDGE_TIMES):
            dtime = EDGE_TIMES[index]
        else:
            dtime = self.release_time()
        if self.shapes and index >= len(EDGE_TIMES) + 3:
            title, dtime = self.shapes.title_and_time(title, dtime)
        if index < 2 * len(FLAG_CASES):
            com = FLAG_CASES[index % len(FLAG_CASES)]
            track = FLAG_CASES[(index // 2) % len(FLAG_CASES)]
        else:
            com, track = self.flag(), self.flag()

        target = max(1, int(self.body_bytes * rng.uniform(0.5, 1.5)))
        summary = self.html(target)
        if self.shapes:
            summary = self.shapes.body(summary)
        contents = "" if rng.random() < 0.4 else self.html(max(1, target // 2))

        fields.append(("name", rng.choice(AUTHORS), "text"))
        fields.append(("title", title, "text"))
        fields.append(("summary", summary, "cdata" if rng.random() < 0.3 else "text"))
        fields.append(("contents", contents, "cdata" if rng.random() < 0.3 else "text"))
        fields.append(("com_flg", com, "text"))
        fields.append(("track_flg", track, "text"))
        fields.append(("relese_dtime", dtime, "text"))
        for k in (1, 2, 3):
            fields.append(("img_file%d" % k, self.picture(k), "text"))

        ind = "      "
        out = ['    <entry id="%d">\n' % (index + 1),
               ind, "<entry_id>%d</entry_id>\n" % (100000 + index)]
        for name, value, mode in fields:
            if value is None:
                continue
            if value == "":
                out += [ind, "<%s/>\n" % name if rng.random() < 0.5
                        else "<%s></%s>\n" % (name, name)]
            elif mode == "cdata":
                if rng.random() < 0.1:    # pretty-printed: whitespace around CDATA
                    out += [ind, "<%s>\n%s  " % (name, ind), ser.cdata(value),
                            "\n%s</%s>\n" % (ind, name)]
                else:
                    out += [ind, "<%s>" % name, ser.cdata(value), "</%s>\n" % name]
            else:
                out += [ind, "<%s>" % name, ser.text(value), "</%s>\n" % name]
        out += [ind, "<category>%s</category>\n" % ser.text(rng.choice(CATEGORIES))]
        if rng.random() < 0.5:
            tags = "".join("<tag>%s</tag>" % ser.text(t)
                           for t in rng.sample(TAGS, rng.randint(1, 3)))
            out += [ind, "<tags>", tags, "</tags>\n"]
        if rng.random() < 0.02:
            out += [ind, "<!-- imported from the previous blog -->\n"]
        out.append("    </entry>\n")
        return "".join(out)


def trailing_section(out, ser, rng, size):
    """Write about size bytes of a root child after the entries: comments of readers, a category
    list and remarks, as a large export carries them (none of it is converted)."""
    written = 0
    out.write(ser.encode("  <comments>\n"))
    index = 0
    while written < size:
        index += 1
        chunk = ("    <comment id=\"%d\"><author>%s</author><body>%s</body></comment>\n"
                 "    <!-- moderated -->\n"
                 "    <category><name>%s %d</name></category>\n"
                 % (index, ser.text("読者%d" % rng.randrange(1000)),
                    ser.text("コメントの本文です。" * rng.randrange(5, 40)),
                    ser.text("分類"), index))
        data = ser.encode(chunk)
        out.write(data)
        written += len(data)
    out.write(ser.encode("  </comments>\n"))


def generate(out, entries, seed, body_bytes, encoding, trailing_bytes=0, wordpress_shapes=False,
             blog_url=DEFAULT_BLOG_URL):
    """Write the export document to the binary file object out."""
    rng = random.Random(seed)
    ser = Serializer(encoding)
    maker = EntryMaker(rng, body_bytes, WordPressShapes(seed, blog_url) if wordpress_shapes else None, blog_url)

    head = ('<?xml version="1.0" encoding="%s"?>\n'
            "<!-- synthetic blog export: %d entries, seed %d -->\n"
            '<export version="2.0">\n'
            '  <entries count="%d">\n' % (ser.decl_name, entries, seed, entries))
    out.write(ser.encode(head))
    for i in range(entries):
        out.write(ser.encode(maker.entry(i, ser)))
    tail = ("  </entries>\n"
            "  <blog_info>\n"
            "    <!-- ignored by the converter -->\n"
            "    <blog_title>%s</blog_title>\n"
            "    <owner><name>%s</name></owner>\n"
            "  </blog_info>\n" % (ser.text("サンプルのブログ"), ser.text("山田花子")))
    out.write(ser.encode(tail))
    if trailing_bytes > 0:
        trailing_section(out, ser, rng, trailing_bytes)
    out.write(ser.encode("</export>\n"))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Generate a synthetic blog export file.")
    ap.add_argument("--entries", type=int, required=True, help="number of entries")
    ap.add_argument("--seed", type=int, required=True, help="random seed")
    ap.add_argument("--body-bytes", type=int, default=2000,
                    help="average size of a summary in UTF-8 bytes (default 2000)")
    ap.add_argument("--encoding", choices=("utf-8", "shift_jis", "euc-jp"), default="utf-8")
    ap.add_argument("--trailing-bytes", type=int, default=0,
                    help="size of a section after the entries that is not converted (default 0)")
    ap.add_argument("--wordpress-shapes", action="store_true",
                    help="add the shapes WordPress's importer is hard on (see above)")
    ap.add_argument("--blog-url", default=DEFAULT_BLOG_URL,
                    help="the address the bodies' pictures are under, ending in / (default %s); the names of "
                         "img_file pictures are relative to it" % DEFAULT_BLOG_URL)
    ap.add_argument("-o", "--output", required=True, help="output file ('-' for stdout)")
    args = ap.parse_args(argv)
    if args.entries < 0 or args.body_bytes < 1:
        ap.error("--entries must be >= 0 and --body-bytes >= 1")
    if not args.blog_url.endswith("/") or "://" not in args.blog_url:
        ap.error("--blog-url must be an address ending in /")

    if args.output == "-":
        generate(sys.stdout.buffer, args.entries, args.seed, args.body_bytes, args.encoding, args.trailing_bytes,
                 args.wordpress_shapes, args.blog_url)
        return 0
    # Write beside the target and rename when complete: the benchmark reuses an
    # existing file, so an interrupted run must never leave a truncated one.
    partial = args.output + ".part"
    try:
        with open(partial, "wb") as f:
            generate(f, args.entries, args.seed, args.body_bytes, args.encoding, args.trailing_bytes,
                 args.wordpress_shapes, args.blog_url)
        os.replace(partial, args.output)
    except BaseException:
        if os.path.exists(partial):
            os.remove(partial)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
