"""tarvik.morlin and tarvik.kelmora against files made by srec_cat and chrtool."""

import json
import subprocess

import pytest

from tarvik import kelmora, morlin

DESCRIPTION = {
    "header": {"codeName": "Q5382REVV", "revision": 7},
    "memoryMap": {"blocks": [
        {"type": 0, "start": "0x4000", "size": "0x4000", "read": True},
        {"type": 0, "start": "0x8000", "size": "0x800", "read": True, "write": True},
        {"type": 1, "start": "0xC000", "size": "0x100", "read": True},
    ]},
    "statusIndicators": [
        {"label": "IDLE", "address": "0x8010", "bit": 3, "aim": True},
        {"label": "FAN", "address": "0x8011", "bit": 0, "inverted": True},
    ],
    "parameters": [
        {"label": "RPM", "address": "0x8020", "size": 2, "display": {"mode": 1, "a": 0.25, "b": -10}},
        {"label": "", "address": "0x8030"},
        {"label": "SPARK", "address": "0x8040", "signed": True, "fixedPointPlaces": 1,
         "slew": {"countMinimum": -5, "countMaximum": 40}},
    ],
}


@pytest.fixture
def chr_file(chrtool, tmp_path):
    description = tmp_path / "engine.json"
    description.write_text(json.dumps(DESCRIPTION))
    made = tmp_path / "engine.chr"
    subprocess.run([chrtool, "build", str(description), "-o", str(made)], check=True, timeout=60)
    return made


def test_morlin_reads_what_srec_cat_writes(srec_cat, tmp_path):
    records = tmp_path / "made.s19"
    subprocess.run([srec_cat, "-generate", "0x1000", "0x1010", "-repeat-data", "0xA5", "0x5A",
                    "-generate", "0x20000", "0x20003", "-constant", "0x77",
                    "-o", str(records), "-Motorola"], check=True, timeout=60)
    assert morlin.read(records) == {0x1000: bytes([0xA5, 0x5A] * 8), 0x20000: b"\x77" * 3}


def test_morlin_writes_what_srec_cat_reads(srec_cat, tmp_path):
    blocks = {0x0100: bytes(range(40)), 0x0200: b"\xFF\x00"}
    records = tmp_path / "out.s19"
    morlin.write(records, blocks)
    flat = tmp_path / "flat.bin"
    subprocess.run([srec_cat, str(records), "-Motorola", "-offset", "-0x100", "-o", str(flat), "-binary"],
                   check=True, timeout=60)
    expected = bytearray(b"\x00" * 0x102)  # srec_cat fills its gaps with zeros
    expected[0:40] = blocks[0x0100]
    expected[0x100:0x102] = blocks[0x0200]
    assert flat.read_bytes() == bytes(expected)
    # The library's own flat image fills gaps with 0xFF; read back with its address.
    binary = tmp_path / "out.bin"
    morlin.write(binary, blocks, binary=True)
    image = morlin.read(binary, address=0x100)[0x100]
    assert image[:40] == blocks[0x0100] and image[40:0x100] == b"\xFF" * (0x100 - 40)


def test_morlin_refuses_a_file_that_is_not_s_records(tmp_path):
    junk = tmp_path / "junk.s19"
    junk.write_text("S1 this is not a record\n")
    with pytest.raises(morlin.MorlinError, match="not a readable S-record file"):
        morlin.read(junk)


def test_kelmora_lists_what_chrtool_built(chr_file):
    with kelmora.open(chr_file) as chr:
        assert chr.code_name.strip() == "Q5382REVV" and chr.revision == 7
        rpm, spark = chr.parameters()
        assert (rpm.number, rpm.label, rpm.address, rpm.size) == (0, "RPM", 0x8020, 2)
        assert rpm.display == kelmora.Scaling(1, 0.25, -10.0) and not rpm.slewable
        assert (spark.number, spark.label, spark.signed, spark.fixed_point_places) == (2, "SPARK", True, 1)
        assert spark.slewable and (spark.slew_count_minimum, spark.slew_count_maximum) == (-5, 40)
        idle, fan = chr.status_indicators()
        assert (idle.label, idle.address, idle.bit, idle.aim, idle.inverted) == ("IDLE", 0x8010, 3, True, False)
        assert (fan.label, fan.bit, fan.aim, fan.inverted) == ("FAN", 0, False, True)
        blocks = [(b.type, b.start, b.size, b.read, b.write) for b in chr.memory_blocks()]
        assert blocks == [(0, 0x4000, 0x4000, True, False), (0, 0x8000, 0x800, True, True),
                          (1, 0xC000, 0x100, True, False)]
        assert chr.ranges() == kelmora.Ranges((0x4000, 0x7FFF), (0x8000, 0x87FF))


def test_kelmora_ranges_are_those_the_emulator_serves(chr_file, tarvik_emulator):
    with kelmora.open(chr_file) as chr:
        rom, ram = chr.ranges()
    status = tarvik_emulator("class2", chr=chr_file).status()
    assert (tuple(status["rom"]), tuple(status["ram"])) == (rom, ram)


def test_kelmora_refuses_a_file_that_is_not_one(tmp_path):
    other = tmp_path / "other.chr"
    morlin.write(other, {0: b"not a characterization image"})
    with pytest.raises(kelmora.KelmoraError, match="not a characterization file"):
        kelmora.open(other)
    with pytest.raises(kelmora.KelmoraError):
        kelmora.open(tmp_path / "missing.chr")
