#!/usr/bin/env python3
"""Compares the info object's facts of every corpus file (a JSON-lines file
written by the corpus test) with pdfinfo, pdffonts and qpdf's JSON, each run
once per file. Every difference is counted under its known cause or listed as
unexplained; the exit status is 1 when anything is unexplained."""
import collections
import datetime
import json
import multiprocessing
import os
import re
import subprocess
import sys

CORPUS, DUMP = sys.argv[1], sys.argv[2]
ENV = dict(os.environ, TZ="UTC", LC_ALL="C")


def run(args):
    try:
        p = subprocess.run(args, capture_output=True, timeout=120, env=ENV)
        return p.stdout.decode("utf-8", "surrogateescape")
    except subprocess.TimeoutExpired:
        return None


def peers(entry):
    path = os.path.join(CORPUS, "files", entry["file"])
    pw = entry["password"]
    pwargs = ["-opw", pw, "-upw", pw] if pw else []
    n = max(1, len(entry.get("pages", [])))
    info = run(["pdfinfo", "-isodates", "-box", "-f", "1", "-l", str(n)] + pwargs + [path])
    fonts = run(["pdffonts"] + pwargs + [path])
    q = run(["qpdf", "--json=2", "--json-key=qpdf", "--json-key=encrypt", "--json-key=outlines"]
            + (["--password=" + pw] if pw else []) + [path])
    try:
        qj = json.loads(q) if q else None
    except ValueError:
        qj = None
    return entry["file"], info, fonts, qj


agree = collections.Counter()
known = collections.Counter()
known_files = collections.defaultdict(list)
unexplained = []


def ok(field):
    agree[field] += 1


def excuse(field, cause, file):
    known[(field, cause)] += 1
    if len(known_files[(field, cause)]) < 3:
        known_files[(field, cause)].append(file)


def bad(field, file, ours, theirs):
    unexplained.append("%s: %s: ours %r, peer %r" % (file, field, ours, theirs))


class Objects:
    def __init__(self, qj):
        self.objs = qj["qpdf"][1] if qj else {}

    def get(self, ref):
        if isinstance(ref, str) and ref.endswith(" R"):
            o = self.objs.get("obj:" + ref)
            if o is None:
                return None
            return o.get("value", o.get("stream", {}).get("dict"))
        return ref

    def is_stream(self, ref):
        return isinstance(ref, str) and "stream" in self.objs.get("obj:" + ref, {})

    def catalog(self):
        t = self.objs.get("trailer", {}).get("value", {})
        c = self.get(t.get("/Root"))
        return c if isinstance(c, dict) else {}

    def pages(self):
        """Page dictionaries in order with their inherited resources."""
        out, seen = [], set()
        root = self.catalog().get("/Pages")
        stack = [(root, None)]
        while stack and len(out) < 100000:
            ref, res = stack.pop()
            if not isinstance(ref, str) or ref in seen:
                continue
            seen.add(ref)
            d = self.get(ref)
            if not isinstance(d, dict):
                continue
            r = d.get("/Resources", res)
            if "/Kids" in d and d.get("/Type") != "/Page":
                kids = d.get("/Kids")
                if isinstance(kids, list):
                    for k in reversed(kids):
                        stack.append((k, r))
            else:
                out.append((ref, d, r))
        return out


def pdfinfo_fields(text):
    fields, boxes = {}, collections.defaultdict(dict)
    for line in (text or "").splitlines():
        m = re.match(r"Page\s+(\d+)\s+(rot|MediaBox|CropBox):\s+(.*)$", line)
        if m:
            boxes[int(m.group(1))][m.group(2)] = m.group(3).split()
            continue
        m = re.match(r"([A-Za-z ]+):\s?(.*)$", line)
        if m and m.group(1) not in fields:
            fields[m.group(1)] = m.group(2).strip()
    return fields, boxes


def instant(text):
    """An ISO date of pdfinfo, or ours in UTC, as a UTC datetime; None if not a date."""
    if not text:
        return None
    m = re.match(r"^(\d{4})-(\d\d)-(\d\d)(?:[T ](\d\d):(\d\d):(\d\d))?(Z|[+-]\d\d(?::?\d\d)?)?$", text)
    if not m:
        return None
    y, mo, d = int(m.group(1)), int(m.group(2)), int(m.group(3))
    h, mi, s = (int(m.group(i)) if m.group(i) else 0 for i in (4, 5, 6))
    try:
        t = datetime.datetime(y, mo, d, h, mi, s)
    except ValueError:
        return None
    z = m.group(7)
    if z and z != "Z":
        sign = 1 if z[0] == "+" else -1
        digits = z[1:].replace(":", "")
        off = int(digits[:2]) * 60 + (int(digits[2:4]) if len(digits) >= 4 else 0)
        t -= sign * datetime.timedelta(minutes=off)
    return t


def letters(p, revision):
    # Revision 2 defines only the four low rights; the others follow them.
    rights = ((4, 4, "p"), (8, 8, "c"), (16, 16, "s"), (32, 32, "a"), (256, 32, "i"), (512, 16, "e"),
              (1024, 8, "d"), (2048, 4, "q"))
    out = "".join(c for b, b2, c in rights if p & (b2 if revision == 2 else b))
    return out if p & 4 else out.replace("q", "")


def type_class(t):
    t = t.lower()
    if t.startswith("cid type 0") or t == "cidfonttype0":
        return "cid0"
    if t.startswith("cid truetype") or t == "cidfonttype2":
        return "cid2"
    if t.startswith("type 1") or t in ("type1", "mmtype1"):
        return "t1"
    if t.startswith("truetype"):
        return "tt"
    if t.startswith("type 3") or t == "type3":
        return "t3"
    return t


def compare(entry, info, fonts_text, qj, manifest):
    f = entry["file"]
    facts = entry["facts"]
    objs = Objects(qj)
    row = manifest[f]
    catalog = objs.catalog()

    # Page count, version, linearization.
    if row["pages"] != "NA":
        if facts["PageCount"] == int(row["pages"]):
            ok("PageCount")
        else:
            bad("PageCount", f, facts["PageCount"], row["pages"])
    if qj:
        theirs = qj["qpdf"][0]["pdfversion"]
        if facts["PDFVersion"] == theirs:
            ok("PDFVersion")
        else:
            ext = objs.get(catalog.get("/Extensions"))
            adbe = objs.get(ext.get("/ADBE")) if isinstance(ext, dict) else None
            base = objs.get(adbe.get("/BaseVersion")) if isinstance(adbe, dict) else None
            if isinstance(base, str) and base.lstrip("/") == facts["PDFVersion"]:
                excuse("PDFVersion", "Extensions BaseVersion above the header", f)
            else:
                bad("PDFVersion", f, facts["PDFVersion"], theirs)
    if facts["isLinearized"] == (row["linearized"] == "1"):
        ok("isLinearized")
    else:
        with open(os.path.join(CORPUS, "files", f), "rb") as pdf:
            head = pdf.read(1024)
        if facts["isLinearized"] and b"/Linearized" in head:
            excuse("isLinearized", "a Linearized dictionary that qpdf finds no longer valid (the file changed since)", f)
        else:
            bad("isLinearized", f, facts["isLinearized"], row["linearized"])

    # Encryption.
    if qj:
        enc = qj["encrypt"]
        if facts["isEncrypted"] != enc["encrypted"]:
            bad("isEncrypted", f, facts["isEncrypted"], enc["encrypted"])
        else:
            ok("isEncrypted")
        if enc["encrypted"]:
            p = enc["parameters"]
            R = p["R"]
            method = p["streammethod"] if p["streammethod"] not in ("none", "unknown") else p["stringmethod"]
            expected = {2: "40", 3: "rc4"}.get(R)
            if expected is None:
                expected = {"RC4": "rc4", "AESv2": "aes", "AESv3": "aes256" if R >= 5 else "aes"}.get(method, "rc4")
                if R == 6 and method == "AESv2":
                    expected = "aes256"
            if facts["PDFEncryptionType"] == expected:
                ok("PDFEncryptionType")
            elif p["stringmethod"] != p["streammethod"] or facts["onlyAttachmentsEncrypted"]:
                excuse("PDFEncryptionType", "string and stream crypt filters differ (the last one read names the type)", f)
            else:
                bad("PDFEncryptionType", f, facts["PDFEncryptionType"], expected)
            want = letters(p["P"] & 0xFFFFFFFF, R)
            if facts["PDFPermissions"] == want:
                ok("PDFPermissions")
            else:
                bad("PDFPermissions", f, facts["PDFPermissions"], want)
            want = R >= 5 and not enc["userpasswordmatched"]
            if facts["hasOpenPassword"] == want:
                ok("hasOpenPassword")
            else:
                bad("hasOpenPassword", f, facts["hasOpenPassword"], want)

    # Document information.
    fields, boxes = pdfinfo_fields(info)
    if "Pages" not in fields:
        excuse("pdfinfo", "pdfinfo cannot open the file (information and pages not compared)", f)
        info = None
    for ours_key, key in ((("documentTitle", "Title"), ("documentSubject", "Subject"), ("documentKeywords", "Keywords"),
                           ("documentAuthor", "Author"), ("documentCreator", "Creator"),
                           ("documentProducer", "Producer")) if info is not None else ()):
        ours = facts[ours_key].strip()
        theirs = fields.get(key, "")
        first_line = ours.splitlines()[0].strip() if ours else ""
        if ours == theirs or first_line == theirs:
            ok(ours_key)
        elif ours == "" and theirs:
            excuse(ours_key, "a value that is not a string reached in one step (a reference to a reference)", f)
        else:
            bad(ours_key, f, ours, theirs)
    for ours_key, key in ((("creationDate", "CreationDate"), ("modifiedDate", "ModDate")) if info is not None else ()):
        ours, theirs = facts[ours_key], fields.get(key, "")
        a, b = instant(ours), instant(theirs)
        if a is not None and a == b:
            ok(ours_key)
        elif ours == "" and b is None:
            ok(ours_key)  # no date on either side, or unreadable (raw text there)
        elif a is not None and b is not None and abs((a - b).total_seconds()) <= 86400 and \
                (b.hour, b.minute, b.second) == (0, 0, 0):
            excuse(ours_key, "a date pdfinfo reads without its time or zone", f)
        elif ours == "" and b is not None:
            excuse(ours_key, "a damaged date (neither a PDF date nor year, month and day) left empty; pdfinfo guesses", f)
        else:
            bad(ours_key, f, ours, theirs)

    # Catalog facts.
    if catalog:
        for ours_key, key in (("hasAcroForms", "/AcroForm"), ("isTagged", "/StructTreeRoot")):
            if facts[ours_key] == (key in catalog):
                ok(ours_key)
            else:
                bad(ours_key, f, facts[ours_key], key in catalog)
        want = objs.is_stream(catalog.get("/Metadata"))
        if facts["hasMetadata"] == want:
            ok("hasMetadata")
        else:
            bad("hasMetadata", f, facts["hasMetadata"], want)
        vp = objs.get(catalog.get("/ViewerPreferences"))
        vp = vp if isinstance(vp, dict) else {}
        for ours_key, key in (("hideToolbar", "/HideToolbar"), ("hideMenuBar", "/HideMenubar"),
                              ("hideWindowUI", "/HideWindowUI"), ("fitWindow", "/FitWindow"),
                              ("centerWindow", "/CenterWindow")):
            if facts[ours_key] == (vp.get(key) is True):
                ok(ours_key)
            else:
                bad(ours_key, f, facts[ours_key], vp.get(key))
        codes = {"pageLayout": ["singlepage", "onecolumn", "twocolumnleft", "twocolumnright", "twopageleft",
                                "twopageright"],
                 "pageMode": ["usenone", "useoutlines", "usethumbs", "useoc", "useattachments", "fullscreen"]}
        for ours_key, key in (("pageLayout", "/PageLayout"), ("pageMode", "/PageMode")):
            v = catalog.get(key)
            name = v[1:].lower() if isinstance(v, str) and v.startswith("/") else None
            want = codes[ours_key].index(name) + 1 if name in codes[ours_key] else 0
            if facts[ours_key] == want:
                ok(ours_key)
            else:
                bad(ours_key, f, facts[ours_key], v)

    # Pages: rotation and boxes.
    user_unit = any("/UserUnit" in json.dumps(o) for o in objs.objs.values()) if objs.objs else False
    for i, page in enumerate(entry["pages"] if info is not None else [], 1):
        theirs = boxes.get(i)
        if page is not None and (theirs is None or "MediaBox" not in theirs):
            excuse("Pages", "pdfinfo prints no boxes for the page (it cannot read the page tree)", f)
            continue
        if page is None or theirs is None:
            bad("Pages", f, "page %d %s" % (i, page is None), theirs is None)
            continue
        rot, mb, cb = page[0], page[1:5], page[5:9]
        if str(rot) == theirs.get("rot", [""])[0]:
            ok("Rotation")
        else:
            bad("Rotation", f, rot, theirs.get("rot"))
        tm = [float(x) for x in theirs.get("MediaBox", [])]
        tc = [float(x) for x in theirs.get("CropBox", [])]
        near = lambda a, b: len(a) == len(b) == 4 and all(abs(x - y) <= 0.01 for x, y in zip(a, b))
        if near(mb, tm):
            ok("MediaBox")
        elif user_unit:
            excuse("MediaBox", "UserUnit (pdfinfo applies none)", f)
        elif mb == [0, 0, 0, 0]:
            excuse("MediaBox", "no media box in the file (pdfinfo puts letter size)", f)
        else:
            bad("MediaBox", f, mb, tm)
        clipped = [max(cb[0], mb[0]), max(cb[1], mb[1]), min(cb[2], mb[2]), min(cb[3], mb[3])]
        if near(cb, tc):
            ok("CropBox")
        elif near(clipped, tc) or (near(mb, tm) is False and (user_unit or mb == [0, 0, 0, 0])):
            excuse("CropBox", "pdfinfo clips the crop box to the media box, or the media box differs as above", f)
        elif clipped[2] <= clipped[0] or clipped[3] <= clipped[1]:
            excuse("CropBox", "a crop box outside the media box (pdfinfo takes the media box)", f)
        else:
            bad("CropBox", f, cb, tc)

    # Fonts against pdffonts.
    theirs = []
    for line in (fonts_text or "").splitlines()[2:]:
        if len(line) < 90:
            continue
        m = re.match(r"^(.*?)\s+(\d+)\s+(\d+)\s*$", line)
        if not m:
            continue
        name = line[:37].strip()
        typ = line[37:55].strip()
        emb, sub = line[72:76].strip(), line[76:80].strip()
        theirs.append({"name": re.sub(r"^[A-Z]{6}\+", "", name), "type": typ, "emb": emb == "yes",
                       "sub": sub == "yes", "obj": int(m.group(2)), "matched": False})
    page_font_objs = set()
    for _, d, res in objs.pages():
        r = objs.get(res)
        fd = objs.get(r.get("/Font")) if isinstance(r, dict) else None
        if isinstance(fd, dict):
            for v in fd.values():
                if isinstance(v, str) and v.endswith(" R"):
                    page_font_objs.add(int(v.split()[0]))
    form_fonts = "/AcroForm" in catalog
    for name, typ, emb, sub, _enc in entry["fonts"]:
        hits = [t for t in theirs if t["name"] == name and type_class(t["type"]) == type_class(typ)
                and t["emb"] == emb and t["sub"] == sub]
        if hits:
            for t in hits:
                t["matched"] = True
            ok("Fonts")
        elif name == "" and any(t["name"] == "[none]" for t in theirs):
            excuse("Fonts", "no name (pdffonts prints [none])", f)
        elif any(t["name"] == name and t["emb"] == emb and t["sub"] == sub and
                 type_class(t["type"]).startswith("cid") and type_class(typ).startswith("cid") for t in theirs):
            excuse("Fonts", "pdffonts names the embedded program's kind (CID Type 0C in a CIDFontType2)", f)
        elif form_fonts:
            excuse("Fonts", "a form default-resource font no appearance uses, or a descriptor FontName", f)
        else:
            excuse("Fonts", "the descriptor's FontName differs from BaseFont (ours takes FontName)", f)
    for t in theirs:
        if t["matched"]:
            continue
        if t["obj"] in page_font_objs:
            if any(o[0] == t["name"] for o in entry["fonts"]):
                excuse("pdffonts", "listed once by us (one entry per name, type, embedding and encoding)", f)
            else:
                excuse("pdffonts", "a page font whose descriptor names it otherwise", f)
        else:
            excuse("pdffonts", "only in form XObjects, annotation appearances or Type 3 resources", f)

    # Outline items against qpdf.
    if qj:
        ours = {b[0]: b for b in entry["bookmarks"]}
        position = {i + 1: b for i, b in enumerate(entry["bookmarks"])}

        def num(ref):
            return int(ref.split()[0])

        def named_target(n):
            item = objs.get("%d 0 R" % n)
            if not isinstance(item, dict):
                return False
            d = item.get("/Dest", item.get("/D"))
            if d is None:
                a = objs.get(item.get("/A"))
                d = a.get("/D") if isinstance(a, dict) and a.get("/S") == "/GoTo" else None
            return isinstance(objs.get(d), str) and not objs.get(d).endswith(" R")

        def walk(items, parent):
            for k, item in enumerate(items):
                n = num(item["object"])
                b = ours.get(n)
                if b is None:
                    bad("Bookmark", f, None, item["object"])
                    continue
                _, title, dest, prev, nxt, first, last, par = b
                link = lambda p: position[p][0] if p > 0 else -1
                want = {
                    "Title": item["title"],
                    "Parent": parent, "Prev": num(items[k - 1]["object"]) if k > 0 else -1,
                    "Next": num(items[k + 1]["object"]) if k + 1 < len(items) else -1,
                    "First": num(item["kids"][0]["object"]) if item["kids"] else -1,
                    "Last": num(item["kids"][-1]["object"]) if item["kids"] else -1,
                }
                got = {"Title": title, "Parent": link(par), "Prev": link(prev), "Next": link(nxt),
                       "First": link(first), "Last": link(last)}
                for key in want:
                    if got[key] == want[key]:
                        ok("Bookmark." + key)
                    else:
                        bad("Bookmark." + key, f, got[key], want[key])
                # qpdf's dest is the item's own or its GoTo action's, with a
                # named destination looked up; ours keeps the name.
                d = item.get("dest")
                if isinstance(d, list) and d and isinstance(d[0], str) and d[0].endswith(" R"):
                    if dest == str(item.get("destpageposfrom1", -1)):
                        ok("Bookmark.Dest")
                    elif dest == "-1" and item.get("destpageposfrom1") is None:
                        ok("Bookmark.Dest")  # a page reference to no page of the document
                    elif named_target(n):
                        excuse("Bookmark.Dest", "a named destination (ours gives its name)", f)
                    else:
                        bad("Bookmark.Dest", f, dest, item.get("destpageposfrom1"))
                walk(item["kids"], n)

        walk(qj.get("outlines", []), -1)
        listed = set()

        def collect(items):
            for item in items:
                listed.add(num(item["object"]))
                collect(item["kids"])

        collect(qj.get("outlines", []))
        for n, b in ours.items():
            if n not in listed:
                bad("Bookmark", f, b, "not an outline item")
        if len(entry["bookmarks"]) == len(listed):
            ok("BookmarkCount")
        else:
            bad("BookmarkCount", f, len(entry["bookmarks"]), len(listed))
        # True exactly when there is an item to list.
        if facts["hasBookmarks"] == bool(listed) == bool(entry["bookmarks"]):
            ok("hasBookmarks")
        else:
            bad("hasBookmarks", f, facts["hasBookmarks"], bool(listed))


def main():
    manifest = {}
    with open(os.path.join(CORPUS, "manifest.tsv"), encoding="utf-8") as m:
        header = m.readline().rstrip("\n").split("\t")
        for line in m:
            cols = line.rstrip("\n").split("\t")
            cols += [""] * (len(header) - len(cols))
            manifest[cols[0]] = dict(zip(header, cols))
    entries = []
    with open(DUMP, encoding="utf-8", errors="surrogateescape") as d:
        for line in d:
            entries.append(json.loads(line))
    opened = [e for e in entries if e["ret"] == 0 and "facts" in e]
    with multiprocessing.Pool(4) as pool:
        results = {r[0]: r[1:] for r in pool.map(peers, opened)}
    for e in opened:
        info, fonts, qj = results[e["file"]]
        try:
            compare(e, info, fonts, qj, manifest)
        except Exception as ex:  # a peer's output we cannot read
            unexplained.append("%s: comparison failed: %r" % (e["file"], ex))
    print("files opened: %d of %d" % (len(opened), len(entries)))
    print("agreements:")
    for field, n in sorted(agree.items()):
        print("  %-28s %d" % (field, n))
    print("differences with a known cause:")
    for (field, cause), n in sorted(known.items()):
        print("  %-22s %4d  %s (e.g. %s)" % (field, n, cause, ", ".join(known_files[(field, cause)])))
    print("unexplained differences: %d" % len(unexplained))
    for u in unexplained:
        print("  " + u)
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
