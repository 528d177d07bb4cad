#!/usr/bin/env python3
"""Random Movable Type import files with what trips either importer, imported into a real WordPress
by mt-import.php, each also checked by `perunoa-convert --verify FILE --target wordpress --format json`.

Each file is written from records whose meaning is known (title, date, status, text). After the
import a file has lost something when a record is not stored, or is stored with another title,
date (when it had one) or status, or with other text. Text is compared line by line with blanks at
both ends of a line and empty lines left out: those WordPress's importer drops everywhere, and
--verify reports them as changes and notices, not as losses. The property: --verify says
"keeps every entry" exactly when the import lost nothing.

    import_property.py --wordpress ROOT --converter EXE --work DIR [--count N] [--seed S]

Prints what it found and writes DIR/summary.json:
    {"files": N, "lossy": L, "disagreements": D, "missed": M, "falseAlarms": F, "examples": [...]}
(every disagreement in "examples"; the first 40 printed)
"missed": the import lost something and --verify said every entry is kept; "falseAlarms": the
other way round. Exits 0 when the run itself worked, whatever it found.
"""

import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys

PHP_TRIM = b" \t\n\r\0\x0b"

SENTENCES = (
    "今日は朝から雨が降っていました。", "駅前の新しいカフェに行ってみました。", "写真は昨日撮ったものです。",
    "Today I finally finished reading the book.", "<p>桜の季節になると、川沿いを歩きたくなります。</p>",
    '<a href="http://www.example.com/">リンク</a>です。', "<b>太字</b>と<em>強調</em>", "価格は１，２８０円でした。",
    "気分は最高です😀", "ﾊﾝｶｸｶﾀｶﾅ", "AT&amp;T and R&amp;D", "In code: if (a &lt; b) { return; }",
)

TITLES = ("今日の出来事", "旅行記 京都", "週末の料理", "Weekend trip", "読書メモ", "お知らせ", "雑記")
# Spellings the database compares as the same title.
SAME_TITLES = (
    ("日記", "日記\u200b", "日\u200b記", "日記\u2060"),
    ("葛城", "葛\U000e0100城", "葛城\u200c"),
    ("ABC", "abc", "Abc", "ＡＢＣ"),
    ("ハハ", "パパ", "はは", "ﾊﾊ"),
    ("カメラ", "ｶﾒﾗ", "かめら"),
    ("お知らせ", "お知\u00adらせ"),
)
KEY_LINES = ("STATUS: Draft", "DATE: soon", "TITLE: 別のタイトル", "AUTHOR: someone", "CATEGORY: 日記",
             "URL: http://www.example.com/", "ALLOW COMMENTS: 0", "EMAIL: a@example.com", "BLOG NAME: x")
SECTION_LINES = ("BODY:", "EXTENDED BODY:", "COMMENT:", "EXCERPT:", "KEYWORDS:", "PING:")


def php_trim(line):
    return line.strip(PHP_TRIM)


def normalized(text):
    """Text as compared: lines without blanks at the ends, no empty lines."""
    lines = [php_trim(line) for line in text.split(b"\n")]
    return [line for line in lines if line]


class Record:
    def __init__(self):
        self.title = ""          # meant title
        self.date = None         # meant date "YYYY-MM-DD HH:MM:SS", None: undated
        self.status = "publish"  # the status WordPress should store
        self.body = []           # lines (bytes) meant as the body
        self.extended = []       # lines (bytes) meant as the extended body
        self.meta = []           # metadata lines (bytes) as written
        self.body_written = []   # body lines as written
        self.extended_written = []
        self.hazards = []


class FileMaker:
    def __init__(self, rng):
        self.rng = rng
        self.records = []
        self.hazards = []

    def sentence(self):
        return self.rng.choice(SENTENCES)

    def date_parts(self):
        rng = self.rng
        return (rng.randint(2001, 2012), rng.randint(1, 12), rng.randint(1, 28), rng.randrange(24),
                rng.randrange(60), rng.randrange(60))

    def write_date(self, parts, record):
        """The DATE value for the meant date parts, in one of the ways people write it."""
        y, mo, d, h, mi, s = parts
        rng = self.rng
        h12 = h % 12 or 12
        ampm = "AM" if h < 12 else "PM"
        r = rng.random()
        if r < 0.70:
            return "%02d/%02d/%04d %02d:%02d:%02d %s" % (mo, d, y, h12, mi, s, ampm)
        forms = (
            ("iso", "%04d-%02d-%02d %02d:%02d:%02d" % (y, mo, d, h, mi, s)),
            ("24-hour", "%02d/%02d/%04d %02d:%02d:%02d" % (mo, d, y, h, mi, s)),
            ("short year", "%d/%d/%d %02d:%02d:%02d %s" % (mo, d, y % 100, h12, mi, s, ampm)),
            ("lower-case meridiem", "%02d/%02d/%04d %02d:%02d:%02d %s" % (mo, d, y, h12, mi, s, ampm.lower())),
            ("no blank before meridiem", "%02d/%02d/%04d %02d:%02d:%02d%s" % (mo, d, y, h12, mi, s, ampm)),
            ("24-hour with PM", "%02d/%02d/%04d %02d:%02d:%02d PM" % (mo, d, y, h, mi, s)),
            ("hour 00 with AM", "%02d/%02d/%04d %02d:%02d:%02d AM" % (mo, d, y, h, mi, s)),
        )
        name, value = rng.choice(forms)
        # These two only where the hour is one they concern: 13 to 23 with PM, 0 with AM.
        if (name == "24-hour with PM" and h < 13) or (name == "hour 00 with AM" and h != 0):
            return "%02d/%02d/%04d %02d:%02d:%02d %s" % (mo, d, y, h12, mi, s, ampm)
        record.hazards.append("date " + name)
        return value

    def long_line(self, record):
        rng = self.rng
        size = rng.choice((8190, 8191, 8192, 8193, 9000, 16382, 16383, 20000))
        unit = rng.choice(("あいう", "ab", "x y ", "漢字とかな", "🙂"))
        prefix = "<p>" + "z" * rng.randrange(4)
        data = prefix.encode()
        piece = unit.encode()
        while len(data) < size:
            data += piece
        # cut to the size at a character boundary (the size is then at most that)
        data = data[:size]
        while True:
            try:
                data.decode("utf-8")
                break
            except UnicodeDecodeError:
                data = data[:-1]
        data = data.rstrip(b" ")
        record.hazards.append("line of %d bytes" % len(data))
        return data

    def body_lines(self, record, extended=False):
        rng = self.rng
        meant, written = [], []
        for _ in range(rng.randint(0 if extended else 1, 5)):
            line = self.sentence().encode()
            # most lines are plain, so that about half the files import whole
            r = rng.random() if rng.random() < 0.25 else 1.0
            if r < 0.03:
                record.hazards.append("indented line")
                meant.append(line)
                written.append(b"    " + line)
            elif r < 0.06:
                record.hazards.append("blank line")
                meant += [b"", line]
                written += [b"", line]
            elif r < 0.08:
                record.hazards.append("line of dashes")
                meant += [b"-----", line]
                written += [b"-----", line]
            elif r < 0.10:
                tail = rng.choice((b"\t", b"\x0b"))
                record.hazards.append("escaped dashes")
                meant += [b"-----", line]
                written += [b"-----" + tail, line]
            elif r < 0.11:
                record.hazards.append("eight dashes")
                meant += [b"--------", line]
                written += [b"--------", line]
            elif r < 0.14:
                key = rng.choice(KEY_LINES).encode()
                record.hazards.append("key line")
                meant += [key, line]
                written += [key, line]
            elif r < 0.16:
                section = rng.choice(SECTION_LINES).encode()
                record.hazards.append("section line")
                meant += [section, line]
                written += [section, line]
            elif r < 0.18:
                record.hazards.append("lone 0")
                meant += [b"0", line]
                written += [b"0", line]
            elif r < 0.22:
                long = self.long_line(record)
                meant.append(long)
                written.append(long)
            elif r < 0.24:
                record.hazards.append("invalid UTF-8")
                meant.append(line + b"\xe9")
                written.append(line + b"\xe9")
            elif r < 0.27:
                record.hazards.append("pre")
                block = [b"<pre>", b"int main()", b"{", b"    return 0;", b"", b"}", b"</pre>"]
                meant += block
                written += block
            elif r < 0.30:
                record.hazards.append("more in body")
                meant += [b"<!--more-->", line]
                written += [b"<!--more-->", line]
            elif r < 0.32:
                record.hazards.append("trailing blanks")
                meant.append(line)
                written.append(line + b"  ")
            elif r < 0.33:
                record.hazards.append("numeric reference")
                meant.append(b"&#45;----")
                written.append(b"&#45;----")
            else:
                meant.append(line)
                written.append(line)
        return meant, written

    def record(self, index):
        rng = self.rng
        record = Record()
        earlier = self.records
        # title and date, with the duplicate hazards
        parts = self.date_parts()
        r = rng.random()
        dated = True
        if r < 0.08 and earlier:
            # spellings of one title are the harder case: taken when there is one
            alike = [e for e in earlier if any(e.title in g for g in SAME_TITLES)]
            other = rng.choice(alike if alike and rng.random() < 0.7 else earlier)
            group = [g for g in SAME_TITLES if other.title in g]
            record.title = rng.choice(group[0]) if group else other.title
            if other.date is None:
                dated = False
            else:
                parts = other.parts
            record.hazards.append("same title as record %d" % (earlier.index(other) + 1))
        elif r < 0.14:
            record.title = rng.choice(rng.choice(SAME_TITLES))
        elif r < 0.18:
            record.title = rng.choice(("", "0"))
            record.hazards.append("empty title")
            if earlier and rng.random() < 0.6:
                other = rng.choice(earlier)
                if other.date is not None:
                    parts = other.parts
                    record.hazards.append("date of record %d" % (earlier.index(other) + 1))
        else:
            record.title = rng.choice(TITLES)
        if dated and rng.random() < 0.1:
            dated = False
        if not dated:
            record.hazards.append("undated")
        record.parts = parts if dated else None
        record.date = "%04d-%02d-%02d %02d:%02d:%02d" % parts if dated else None

        title_line = b"TITLE: " + record.title.encode()
        r = rng.random()
        if r < 0.02:
            title_line = "\u3000TITLE: ".encode() + record.title.encode()
            record.hazards.append("U+3000 before the key")
        elif r < 0.04 and record.title:
            second = rng.choice(("STATUS: Draft", "second line"))
            # A TITLE line ends at the line break. A second line that is a key line is read as one (its
            # STATUS counts, see below); any other is text meant as the title's that no importer keeps.
            title_line = title_line + b"\n" + second.encode()
            if not second.startswith("STATUS:"):
                record.title += "\n" + second
            record.hazards.append("title with a line break")
        meta = [b"AUTHOR: " + rng.choice(("山田花子", "taro", "")).encode(), title_line]
        r = rng.random()
        if r < 0.80:
            status = rng.choice(("Publish", "publish", "PUBLISH"))
        elif r < 0.88:
            status = "Draft"
            record.status = "draft"
        elif r < 0.94:
            status = ""
            record.hazards.append("empty STATUS")
        else:
            status = "Published"
            record.hazards.append("STATUS Published")
        meta.append(b"STATUS: " + status.encode())
        meta.append(b"ALLOW COMMENTS: " + rng.choice((b"1", b"0")))
        meta.append(b"CONVERT BREAKS: 0")
        meta.append(b"ALLOW PINGS: " + rng.choice((b"1", b"0", b"2")))
        if record.date is not None:
            meta.append(b"DATE: " + self.write_date(parts, record).encode())
        if rng.random() < 0.3:
            meta.append(b"CATEGORY: " + rng.choice(("日記", "旅行", "book")).encode())
        if rng.random() < 0.2:
            rng.shuffle(meta)
        # The last STATUS line read is the one both importers keep (a TITLE line may have brought a second).
        statuses = [line[len(b"STATUS: "):] for entry in meta for line in entry.split(b"\n")
                    if line.startswith(b"STATUS: ")]
        if statuses and statuses[-1] == b"Draft":
            record.status = "draft"
        elif statuses and statuses[-1] in (b"Publish", b"publish", b"PUBLISH", b""):
            record.status = "publish"
        record.meta = meta
        record.body, record.body_written = self.body_lines(record)
        if rng.random() < 0.4:
            record.extended, record.extended_written = self.body_lines(record, extended=True)
        self.records.append(record)
        return record

    def file_bytes(self):
        rng = self.rng
        count = rng.randint(1, 4)
        for index in range(count):
            self.record(index)
        newline = b"\n"
        r = rng.random()
        if r < 0.03:
            newline = b"\r\n"
            self.hazards.append("CR LF")
        elif r < 0.04:
            newline = b"\r"
            self.hazards.append("lone CR")
        separator_blanks = b""
        if rng.random() < 0.03:
            separator_blanks = b" "
            self.hazards.append("blank after separators")
        out = []
        for record in self.records:
            lines = list(record.meta)
            lines += [b"-----", b"BODY:"] + record.body_written + [b"-----"]
            lines += [b"EXTENDED BODY:"] + record.extended_written + [b"-----"]
            lines += [b"EXCERPT:", b"", b"-----", b"KEYWORDS:", b"", b"-----", b""]
            lines.append(b"--------" + separator_blanks)
            out.append(newline.join(lines))
        data = newline.join(out) + newline
        r = rng.random()
        if r < 0.03:
            data = data[:-len(newline)]
            self.hazards.append("last separator without line end")
        elif r < 0.05:
            data = data[:data.rstrip(newline).rfind(newline) + len(newline)]
            self.hazards.append("no last separator")
        return data

    def meaning(self):
        records = []
        for record in self.records:
            content = b"\n".join(record.body)
            if normalized(b"\n".join(record.extended)):
                content += b"\n<!--more-->\n" + b"\n".join(record.extended)
            records.append({"title": record.title, "date": record.date, "status": record.status,
                            "content": normalized(content), "hazards": record.hazards})
        return records


def lost_in_import(meant, imported):
    """What the import lost of the meant records, as sentences (empty: nothing)."""
    if imported.get("error"):
        return ["not read: " + imported["error"]]
    got = imported["records"]
    losses = []
    if len(got) != len(meant):
        losses.append("%d records meant, %d read" % (len(meant), len(got)))
    for index, (want, have) in enumerate(zip(meant, got)):
        where = "record %d: " % (index + 1)
        if have["result"] != "stored":
            losses.append(where + have["result"] + " (" + have.get("message", "") + ")")
            continue
        if have["title"] != want["title"]:
            losses.append(where + "title %r, meant %r" % (have["title"], want["title"]))
        if want["date"] is not None and have["post_date"] != want["date"]:
            losses.append(where + "date %s, meant %s" % (have["post_date"], want["date"]))
        if have["post_status"] != want["status"]:
            losses.append(where + "status %s, meant %s" % (have["post_status"], want["status"]))
        if normalized(have["content"].encode("utf-8", "surrogateescape")) != want["content"]:
            losses.append(where + "other text")
    return losses


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wordpress", required=True, help="the site's WordPress folder")
    ap.add_argument("--converter", required=True, help="perunoa-convert")
    ap.add_argument("--work", required=True, help="a folder for the files")
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--seed", type=int, default=25)
    ap.add_argument("--timezone", default="UTC")
    args = ap.parse_args()

    driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mt-import.php")
    os.makedirs(args.work, exist_ok=True)
    files, meanings, hazards = [], [], []
    for i in range(args.count):
        maker = FileMaker(random.Random(args.seed * 1000003 + i))
        data = maker.file_bytes()
        path = os.path.join(args.work, "import-%04d.txt" % (i + 1))
        with open(path, "wb") as f:
            f.write(data)
        files.append(path)
        meanings.append(maker.meaning())
        hazards.append(maker.hazards)

    # One PHP process for every file, the blog emptied before each.
    php = subprocess.run(["php", driver, args.wordpress, "--timezone", args.timezone, "--each-alone", "--stdin"],
                         input="\n".join(files).encode(), capture_output=True, check=False)
    if php.returncode != 0:
        sys.stderr.write(php.stderr.decode("utf-8", "replace"))
        sys.stderr.write("import_property: the import driver failed\n")
        return 2
    imports = [json.loads(line) for line in php.stdout.decode("utf-8").splitlines() if line.strip()]
    if len(imports) != len(files):
        sys.stderr.write("import_property: %d results for %d files\n" % (len(imports), len(files)))
        return 2

    def verify(path):
        run = subprocess.run([args.converter, "--verify", path, "--target", "wordpress", "--format", "json"],
                             capture_output=True, check=False)
        return json.loads(run.stdout.decode("utf-8"))

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        reports = list(pool.map(verify, files))

    missed = false_alarms = 0
    examples = []
    for path, meant, imported, file_hazards, report in zip(files, meanings, imports, hazards, reports):
        keeps = bool(report["keepsEveryEntry"])
        losses = lost_in_import(meant, imported)
        if keeps == (not losses):
            continue
        if keeps:
            missed += 1
        else:
            false_alarms += 1
        examples.append({
            "file": os.path.basename(path),
            "verify": "keeps every entry" if keeps else "loses: " + ", ".join(sorted(report["counts"])),
            "import": "lost: " + "; ".join(losses) if losses else "lost nothing",
            "hazards": file_hazards + [h for record in meant for h in record["hazards"]],
        })
    lossy = sum(1 for meant, imported in zip(meanings, imports) if lost_in_import(meant, imported))
    summary = {"files": len(files), "lossy": lossy, "disagreements": missed + false_alarms, "missed": missed,
               "falseAlarms": false_alarms, "examples": examples}
    with open(os.path.join(args.work, "summary.json"), "w", encoding="utf-8") as f:
        json.dump(summary, f, ensure_ascii=False, indent=1)
    print("files %d (the import lost something from %d), disagreements %d (missed %d, false alarms %d)"
          % (len(files), lossy, missed + false_alarms, missed, false_alarms))
    for example in examples[:40]:
        print(json.dumps(example, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
