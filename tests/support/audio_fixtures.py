#!/usr/bin/python3
"""Tags copies of encoded audio files with mutagen, many files in one run.

Reads one JSON object on standard input:
  {"jobs": [{"source": "base.mp3", "path": "out/x.mp3", "format": "mp3",
             "style": "id3v24" | "id3v23" | "id3v1" | "id3v1+id3v24" | "riff_info" | "native" | "none",
             "tags": {"title": …, "artist": …, "album_artist": …, "album": …, "date": …,
                      "year": …, "genre": …, "bpm": …, "key": …},
             "raw": [["NATIVE KEY", "text"], …],
             "pictures": [{"file": "cover.jpg", "mime": "image/jpeg", "type": 3}]}]}
Each job copies `source` to `path`, then writes the tags in the format's own family.
"""

import base64
import json
import shutil
import struct
import sys

from mutagen import apev2, id3, mp4
from mutagen.aiff import AIFF
from mutagen.flac import FLAC, Picture
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis
from mutagen.wave import WAVE

ID3_FRAMES = {"title": "TIT2", "artist": "TPE1", "album_artist": "TPE2", "album": "TALB",
              "date": "TDRC", "year": "TYER", "genre": "TCON", "bpm": "TBPM", "key": "TKEY"}
VORBIS_KEYS = {"title": "TITLE", "artist": "ARTIST", "album_artist": "ALBUMARTIST", "album": "ALBUM",
               "date": "DATE", "year": "YEAR", "genre": "GENRE", "bpm": "BPM", "key": "INITIALKEY"}
MP4_KEYS = {"title": "\xa9nam", "artist": "\xa9ART", "album_artist": "aART", "album": "\xa9alb",
            "date": "\xa9day", "genre": "\xa9gen", "key": "----:com.apple.iTunes:initialkey"}
APE_KEYS = {"title": "Title", "artist": "Artist", "album_artist": "Album Artist", "album": "Album",
            "date": "Year", "year": "Year", "genre": "Genre", "bpm": "BPM", "key": "InitialKey"}
INFO_KEYS = {"title": b"INAM", "artist": b"IART", "album": b"IPRD", "date": b"ICRD", "genre": b"IGNR"}
APE_PICTURE_KEYS = {3: "Cover Art (Front)", 4: "Cover Art (Back)"}


def read_bytes(name):
    with open(name, "rb") as f:
        return f.read()


def flac_picture(p):
    picture = Picture()
    picture.type = p.get("type", 3)
    picture.mime = p.get("mime", "")
    picture.desc = p.get("desc", "")
    picture.data = read_bytes(p["file"])
    return picture


def id3_frames(job):
    frames = []
    for name, value in job["tags"].items():
        frame_id = ID3_FRAMES[name]
        frames.append(getattr(id3, frame_id)(encoding=3, text=[value]))
    for key, value in job["raw"]:
        if key.startswith("TXXX:"):
            frames.append(id3.TXXX(encoding=3, desc=key[5:], text=[value]))
        else:
            frames.append(getattr(id3, key)(encoding=3, text=value.split("\0")))
    for index, p in enumerate(job["pictures"]):
        # ID3v2 keeps one APIC per description.
        desc = p.get("desc") or ("" if index == 0 else "picture %d" % (index + 1))
        frames.append(id3.APIC(encoding=3, mime=p.get("mime", ""), type=p.get("type", 3),
                               desc=desc, data=read_bytes(p["file"])))
    return frames


def add_id3_frames(tags, job):
    for frame in id3_frames(job):
        tags.add(frame)


def id3v1_block(tags):
    def field(name, size):
        return tags.get(name, "").encode("latin-1", "replace")[:size].ljust(size, b"\0")
    genre = 255
    if "genre" in tags:
        names = [g.lower() for g in id3.TCON.GENRES]
        genre = names.index(tags["genre"].lower()) if tags["genre"].lower() in names else 255
    year = (tags.get("year") or tags.get("date") or "")[:4]
    return (b"TAG" + field("title", 30) + field("artist", 30) + field("album", 30)
            + year.encode("ascii").ljust(4, b"\0") + b"\0" * 30 + bytes([genre]))


def append_riff_info(job):
    body = b"INFO"
    for name, value in job["tags"].items():
        if name not in INFO_KEYS:
            continue
        text = value.encode("utf-8") + b"\0"
        body += INFO_KEYS[name] + struct.pack("<I", len(text)) + text + (b"\0" if len(text) % 2 else b"")
    for key, value in job["raw"]:
        text = value.encode("utf-8") + b"\0"
        body += key.encode("ascii") + struct.pack("<I", len(text)) + text + (b"\0" if len(text) % 2 else b"")
    data = bytearray(read_bytes(job["path"]))
    data += b"LIST" + struct.pack("<I", len(body)) + body
    data[4:8] = struct.pack("<I", len(data) - 8)
    with open(job["path"], "wb") as f:
        f.write(data)


def tag_mp3(job, style):
    if style in ("id3v24", "id3v23", "id3v1+id3v24", "native"):
        tags = id3.ID3()
        add_id3_frames(tags, job)
        tags.save(job["path"], v2_version=3 if style == "id3v23" else 4)
    if style in ("id3v1", "id3v1+id3v24"):
        with open(job["path"], "ab") as f:
            f.write(id3v1_block(job["tags"]))


def tag_chunk_id3(audio, job, style):
    audio.add_tags()
    add_id3_frames(audio.tags, job)
    audio.save(v2_version=3 if style == "id3v23" else 4)


def tag_vorbis(audio, job, pictures_as_blocks):
    for name, value in job["tags"].items():
        audio[VORBIS_KEYS[name]] = [value]
    for key, value in job["raw"]:
        audio[key] = [value]
    for p in job["pictures"]:
        if pictures_as_blocks:
            audio.add_picture(flac_picture(p))
        else:
            block = base64.b64encode(flac_picture(p).write()).decode("ascii")
            existing = audio.get("METADATA_BLOCK_PICTURE", [])
            audio["METADATA_BLOCK_PICTURE"] = existing + [block]
    audio.save()


def tag_mp4(job):
    audio = mp4.MP4(job["path"])
    for name, value in job["tags"].items():
        if name == "bpm":
            audio["tmpo"] = [int(value)]
        elif name == "key":
            audio[MP4_KEYS[name]] = [mp4.MP4FreeForm(value.encode("utf-8"))]
        elif name in MP4_KEYS:
            audio[MP4_KEYS[name]] = [value]
    for key, value in job["raw"]:
        audio[key] = [mp4.MP4FreeForm(value.encode("utf-8"))] if key.startswith("----") else [value]
    covers = []
    for p in job["pictures"]:
        kind = {"image/jpeg": mp4.MP4Cover.FORMAT_JPEG, "image/png": mp4.MP4Cover.FORMAT_PNG}.get(p.get("mime"), 0)
        covers.append(mp4.MP4Cover(read_bytes(p["file"]), imageformat=kind))
    if covers:
        audio["covr"] = covers
    audio.save()


def tag_ape(job):
    tags = apev2.APEv2()
    for name, value in job["tags"].items():
        tags[APE_KEYS[name]] = value
    for key, value in job["raw"]:
        tags[key] = value
    for index, p in enumerate(job["pictures"]):
        key = APE_PICTURE_KEYS.get(p.get("type", 3), "Cover Art (Other %d)" % index)
        tags[key] = apev2.APEValue(b"cover.jpg\0" + read_bytes(p["file"]), apev2.BINARY)
    tags.save(job["path"])


def run(job):
    shutil.copyfile(job["source"], job["path"])
    job.setdefault("tags", {})
    job.setdefault("raw", [])
    job.setdefault("pictures", [])
    style = job.get("style", "native")
    fmt = job["format"]
    if style == "none":
        return
    if fmt in ("mp3", "aac"):
        tag_mp3(job, style)
    elif fmt == "flac":
        tag_vorbis(FLAC(job["path"]), job, True)
    elif fmt == "ogg":
        tag_vorbis(OggVorbis(job["path"]), job, False)
    elif fmt == "opus":
        tag_vorbis(OggOpus(job["path"]), job, False)
    elif fmt == "m4a":
        tag_mp4(job)
    elif fmt == "wav":
        if style in ("native", "riff_info"):
            append_riff_info(job)
        else:
            tag_chunk_id3(WAVE(job["path"]), job, style)
    elif fmt == "aiff":
        tag_chunk_id3(AIFF(job["path"]), job, style)
    elif fmt in ("wv", "ape", "mpc"):
        tag_ape(job)
    else:
        raise SystemExit("unknown format " + fmt)


def main():
    request = json.load(sys.stdin)
    for job in request["jobs"]:
        run(job)


if __name__ == "__main__":
    main()
