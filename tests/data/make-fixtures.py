#!/usr/bin/env python3
"""Write the encoding fixtures of this folder: one small export per encoding.

Run it from anywhere; the files land beside this script. The output is fixed,
so running it again gives the same bytes.
"""

import codecs
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def export_text(encoding_name, title, summary, name="山田", contents="続きです"):
    """The document as text; summary is written as it stands (already escaped)."""
    return (
        '<?xml version="1.0" encoding="%s"?>\n'
        "<export>\n"
        "  <entries>\n"
        "    <entry>\n"
        "      <name>%s</name>\n"
        "      <title>%s</title>\n"
        "      <summary>%s</summary>\n"
        "      <contents>%s</contents>\n"
        "      <com_flg>1</com_flg>\n"
        "      <track_flg>0</track_flg>\n"
        "      <relese_dtime>2008-07-04 13:30:00</relese_dtime>\n"
        "    </entry>\n"
        "  </entries>\n"
        "</export>\n" % (encoding_name, name, title, summary, contents)
    )


def cp932_marks():
    # ① and ㈱ are NEC extensions that only Windows-31J holds; ～ is FULLWIDTH TILDE (81 60),
    # which strict Shift_JIS tables read as WAVE DASH or refuse.
    title = "\u2460\u3231\uff5e"
    data = export_text("Shift_JIS", title, "本文です").encode("cp932")
    assert b"\x87\x40\x87\x8a\x81\x60" in data, "CP932 bytes of the title"
    try:
        title.encode("shift_jis")
    except UnicodeEncodeError:
        pass
    else:
        raise AssertionError("the title must be one that plain Shift_JIS cannot hold")
    return data


def euc_jp():
    data = export_text("EUC-JP", "日本語のタイトル", "&lt;p&gt;こんにちは&lt;/p&gt;").encode("euc_jp")
    assert "日本語".encode("euc_jp") == b"\xc6\xfc\xcb\xdc\xb8\xec"
    return data


def utf16():
    text = export_text("UTF-16", "ユニコード", "\U0001f600 \U00020bb7")
    data = codecs.BOM_UTF16_LE + text.encode("utf-16-le")
    assert data[:2] == b"\xff\xfe" and data[2:4] == b"<\x00"
    return data


FIXTURES = (
    ("cp932-marks.xml", cp932_marks),
    ("euc-jp.xml", euc_jp),
    ("utf16.xml", utf16),
)


def main():
    made = [(name, make()) for name, make in FIXTURES]   # all checks pass before any file is touched
    for name, data in made:
        path = os.path.join(HERE, name)
        with open(path, "wb") as f:
            f.write(data)
        print("wrote", path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
