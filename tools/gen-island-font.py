#!/usr/bin/python3
"""The widget's island font: a subset of Debian's Noto Sans CJK SC (SIL OFL
1.1) holding ASCII, the characters the widget page and the reminder texts
write, and the subject, period and weather words a class's data usually
brings; the fallback fonts draw anything else. Writes web/assets/
qvl-island.woff2 and its licence file beside it.

    /usr/bin/python3 tools/gen-island-font.py           # write both files
    /usr/bin/python3 tools/gen-island-font.py --check   # exit 1 when they differ

Needs Debian's fonts-noto-cjk, python3-fonttools and python3-brotli (run it
with Debian's Python, where those live). The output is byte-stable: no time
stamps are written."""

import io
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
SOURCE_FACE = "NotoSansCJKsc-Regular"
COPYRIGHT_DOC = "/usr/share/doc/fonts-noto-cjk/copyright"
OUT_FONT = os.path.join(ROOT, "web", "assets", "qvl-island.woff2")
OUT_LICENSE = os.path.join(ROOT, "web", "assets", "qvl-island-OFL.txt")
FAMILY = "QVL Island"
PS_NAME = "QVLIsland-Regular"

# Files whose own texts the island shows.
TEXT_SOURCES = ["web/widget.js", "web/widget.html", "web/app/assets/remindtext.js"]
# Words that come with a class's data: subjects, periods, weather.
DATA_WORDS = """
语文 数学 英语 物理 化学 生物 历史 地理 政治 道德与法治 思想品德 科学 体育与健康 体育 音乐 美术 艺术
信息技术 通用技术 劳动 综合实践 心理健康 班会 自习 晚自习 早读 早操 午读 午休 晚饭 晚餐 午餐 课间 大课间
眼保健操 课后服务 社团 阅读 书法 写字 实验 复习 考试 测验 周测 月考 日语 俄语 法语 德语 西班牙语 选修 研学
第零一二三四五六七八九十节课 上午 下午 晚上
晴 多云 少云 晴间多云 阴 阵雨 强阵雨 雷阵雨 强雷阵雨 雷阵雨伴有冰雹 小雨 中雨 大雨 极端降雨 毛毛雨 细雨 暴雨
大暴雨 特大暴雨 冻雨 小到中雨 中到大雨 雨 雨夹雪 雨雪天气 阵雨夹雪 小雪 中雪 大雪 暴雪 阵雪 雪 薄雾 雾 浓雾
强浓雾 大雾 特强浓雾 霾 中度霾 重度霾 严重霾 扬沙 浮尘 沙尘暴 强沙尘暴 热 冷 未知 风 微风 大风
"""
# The characters of quoted strings, so that comments do not add glyphs.
STRING = re.compile(r"'(?:[^'\\\n]|\\.)*'|\"(?:[^\"\\\n]|\\.)*\"|>[^<]+<")


def characters():
    chars = set(chr(c) for c in range(0x20, 0x7F))
    chars.update("°·—…　")
    for rel in TEXT_SOURCES:
        with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
            for m in STRING.finditer(f.read()):
                chars.update(ch for ch in m.group(0) if ord(ch) > 0x7E)
    chars.update(ch for ch in DATA_WORDS if not ch.isspace())
    return "".join(sorted(chars))


def source_font():
    for font in TTCollection(SOURCE).fonts:
        if font["name"].getDebugName(6) == SOURCE_FACE:
            return font
    raise SystemExit("gen-island-font: %s not found in %s" % (SOURCE_FACE, SOURCE))


def build_font(text):
    font = source_font()
    font.recalcTimestamp = False
    opts = subset.Options()
    opts.flavor = "woff2"
    opts.layout_features = ["kern", "locl", "ccmp", "tnum", "pnum", "palt", "halt"]
    opts.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14]
    opts.drop_tables += ["vhea", "vmtx", "VORG", "BASE"]
    sub = subset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)

    # A modified version carries a name of its own (the licence's condition 3).
    name = font["name"]
    version = name.getDebugName(5) or ""
    for nid, value in ((1, FAMILY), (2, "Regular"), (3, "%s;%s" % (PS_NAME, version)), (4, FAMILY), (6, PS_NAME)):
        name.setName(value, nid, 3, 1, 0x409)
    name.names = [r for r in name.names if r.platformID == 3 and r.langID == 0x409]
    cff = font["CFF "].cff
    cff.fontNames = [PS_NAME]
    top = cff.topDictIndex[0]
    for attr in ("FullName", "FamilyName"):
        if hasattr(top, attr):
            setattr(top, attr, FAMILY)
    if hasattr(top, "CIDFontName"):
        top.CIDFontName = PS_NAME

    font.flavor = "woff2"
    out = io.BytesIO()
    font.save(out)
    return out.getvalue(), name.getDebugName(0) or ""


def license_text(copyright_line):
    with open(COPYRIGHT_DOC, encoding="utf-8") as f:
        doc = f.read()
    start = doc.index("License: SIL-1.1\n -")
    body = doc[start:].split("\n", 1)[1]
    lines = []
    for line in body.split("\n"):
        if not line.startswith(" "):
            break
        lines.append("" if line == " ." else line[1:])
    return ("QVL Island is a subset of Noto Sans CJK SC Regular (Debian's fonts-noto-cjk),\n"
            "renamed as a Modified Version.\n\n%s\n\n%s\n" % (copyright_line, "\n".join(lines).strip("\n")))


def main():
    font, copyright_line = build_font(characters())
    outputs = {OUT_FONT: font, OUT_LICENSE: license_text(copyright_line).encode("utf-8")}
    if "--check" in sys.argv[1:]:
        stale = []
        for path, data in outputs.items():
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except FileNotFoundError:
                same = False
            if not same:
                stale.append(os.path.relpath(path, ROOT))
        if stale:
            print("stale: " + " ".join(stale))
            return 1
        return 0
    os.makedirs(os.path.dirname(OUT_FONT), exist_ok=True)
    for path, data in outputs.items():
        with open(path, "wb") as f:
            f.write(data)
        print("wrote %s (%d bytes)" % (os.path.relpath(path, ROOT), len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
