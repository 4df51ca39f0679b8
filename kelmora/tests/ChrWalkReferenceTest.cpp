// The fast walks against plain ones: memory blocks found a word of pages at a time, and labels matched
// a word at a time, compared over many generated images (whole and cut short) with what a page-by-page
// and byte-by-byte reading of the same bytes gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kelmora.h"
#include "kelmora/tests/ChrFixture.h"

namespace kelmora_test {
namespace {

std::string OneSection(const char* id, const std::vector<uint8_t>& bytes, size_t keep) {
    std::string json = R"({"directory": [{"id": ")";
    json += id;
    json += R"(", "hex": ")";
    json += Hex(bytes);
    json += R"("}], "truncate": )";
    json += std::to_string(kFirstSection + keep);
    json += "}";
    return json;
}

// Memory blocks ----------------------------------------------------------------------------------------


// The blocks of a page-map section (modes 1 to 6) of which only the first `kept` bytes are in the image,
// read page by page and run by run as the layout describes them.
std::vector<Block> PlainPageMapBlocks(const std::vector<uint8_t>& section, size_t kept) {
    auto byte = [&](size_t i) -> int { return i < kept && i < section.size() ? section[i] : 0; };
    const int mode = byte(0);
    const int maps = mode <= 4 ? mode : mode - 4;
    std::vector<Block> ofType[2];
    for (int m = 0; m < maps; ++m) {
        int p = 0;
        while (p < 256) {
            const int c = byte(25 + 256 * m + p);
            int q = p + 1;
            while (q < 256 && byte(25 + 256 * m + q) == c) {
                ++q;
            }
            if ((c & 0x7F) != 0 && (m == 0 || (c & 0x80) == 0)) {
                const int start = (m * 256 + p) * 256;
                const int size = (q - p) * 256;
                if ((c & 0x60) != 0) {
                    ofType[1].push_back({1, start, size, (c >> 6) & 1, (c >> 5) & 1, 0, 0, 0, 0});
                } else {
                    ofType[0].push_back({0, start, size, (c >> 1) & 1, c & 1, (c >> 2) & 1, (c >> 3) & 1,
                                         (c >> 4) & 1, (c >> 7) & 1});
                }
            }
            p = q;
        }
    }
    std::vector<Block> blocks = ofType[0];
    blocks.insert(blocks.end(), ofType[1].begin(), ofType[1].end());
    if (kept >= 25) {
        for (int k = 0; k < 8; ++k) {
            const int start = (byte(1 + 3 * k) << 16) | (byte(2 + 3 * k) << 8) | byte(3 + 3 * k);
            if (start != 0xFFFFFF) {
                blocks.push_back({2, start, 1024, 0, 0, 0, 0, 0, 0});
            }
        }
    }
    return blocks;
}

// Page maps of runs of every length from 1 page up, with attributes that are blocks of either type,
// no blocks at all, or blocks only in the first map; some maps alternate page by page.
std::vector<uint8_t> RandomPageMapSection(std::mt19937& random, int mode) {
    static constexpr uint8_t kAttributes[] = {0x00, 0x01, 0x02, 0x03, 0x1F, 0x20, 0x40, 0x60,
                                              0x7F, 0x80, 0x83, 0x9F, 0xA0, 0xE0, 0xFF, 0x10};
    std::uniform_int_distribution<int> attribute(0, sizeof kAttributes - 1);
    const int maps = mode <= 4 ? mode : mode - 4;
    std::vector<uint8_t> section(25 + 256 * maps, 0);
    section[0] = static_cast<uint8_t>(mode);
    for (int k = 0; k < 8; ++k) {
        const bool used = random() % 2 == 0;
        for (int i = 0; i < 3; ++i) {
            section[1 + 3 * k + i] = used ? static_cast<uint8_t>(random()) : 0xFF;
        }
    }
    for (int m = 0; m < maps; ++m) {
        const int longest = std::vector<int>{1, 3, 9, 40, 256}[random() % 5];
        int p = 0;
        while (p < 256) {
            const int length = std::min<int>(256 - p, 1 + static_cast<int>(random() % longest));
            const uint8_t c = kAttributes[attribute(random)];
            for (int i = 0; i < length; ++i) {
                section[25 + 256 * m + p + i] = c;
            }
            p += length;
        }
    }
    return section;
}

TEST(ChrWalkReferenceTest, MemoryBlocksMatchThePlainWalk) {
    std::mt19937 random(20261218);
    for (int round = 0; round < 120; ++round) {
        const int mode = 1 + round % 6;
        const std::vector<uint8_t> section = RandomPageMapSection(random, mode);
        // Most images hold the whole section; the others end inside the slots or inside a map.
        size_t kept = section.size();
        if (round % 3 == 2) {
            kept = 1 + random() % (section.size() - 1);
        }
        const COpenChr chr(OneSection("0x0100", section, kept));
        const std::vector<Block> expected = PlainPageMapBlocks(section, kept);
        ASSERT_EQ(Blocks(chr), expected) << "round " << round << ", mode " << mode << ", " << kept << " of "
                                         << section.size() << " bytes";
        EXPECT_EQ(Chr_GetMemoryBlockType(chr, static_cast<int32_t>(expected.size())), -1);
    }
}

TEST(ChrWalkReferenceTest, EveryPageItsOwnBlockInEveryMap) {
    // Neighbouring pages differ, so every page of the four maps starts a block: 1024, the most there are.
    std::vector<uint8_t> section(25 + 4 * 256, 0xFF);
    section[0] = 4;
    for (int page = 0; page < 4 * 256; ++page) {
        section[25 + page] = page % 2 == 0 ? 0x03 : 0x42;
    }
    const COpenChr chr(OneSection("0x0100", section, section.size()));
    EXPECT_EQ(Blocks(chr), PlainPageMapBlocks(section, section.size()));
    EXPECT_EQ(Chr_GetNumberofMemoryBlocks(chr), 1024);
    EXPECT_EQ(Chr_GetMemoryBlockStartAddress(chr, 511), 1022 * 256);
    EXPECT_EQ(Chr_GetMemoryBlockType(chr, 512), 1);
    EXPECT_EQ(Chr_GetMemoryBlockStartAddress(chr, 1023), 1023 * 256);
}

// Labels -----------------------------------------------------------------------------------------------

// The key of a stored or given label as the layout defines it: the bytes before the first NUL, trailing
// white space removed, ASCII letters upper-cased.
std::string PlainKey(const std::string& text) {
    std::string key = text.substr(0, text.find('\0'));
    while (!key.empty() && std::string(" \t\n\v\f\r").find(key.back()) != std::string::npos) {
        key.pop_back();
    }
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return key;
}

// Stored labels from bytes at the edges of the letter ranges, letters with bit 7 set (never folded),
// blanks of every kind and NULs, so that labels often differ only where a slip in the key compare shows.
std::string RandomLabel(std::mt19937& random) {
    static const std::string kBytes = std::string("aAzZ@[`{ \t\r\v\x01\x7F\xE1\xC1\xFA\xDA", 18) + '\0';
    std::string label(8, ' ');
    const int letters = static_cast<int>(random() % 9);
    for (int i = 0; i < letters; ++i) {
        label[i] = kBytes[random() % kBytes.size()];
    }
    return label;
}

// Ways to ask for a stored label: its bytes as a C string, with case flipped, with blanks added or
// taken off, one byte changed, or a label longer than the field.
std::string Query(std::mt19937& random, const std::string& stored) {
    std::string text = stored.substr(0, stored.find('\0'));
    switch (random() % 6) {
        case 0:
            break;
        case 1:
            for (char& c : text) {
                if (std::isalpha(static_cast<unsigned char>(c)) && random() % 2 == 0) {
                    c = static_cast<char>(c ^ 0x20);
                }
            }
            break;
        case 2:
            text += std::string(random() % 4, random() % 2 ? ' ' : '\t');
            break;
        case 3:
            text = PlainKey(text);
            break;
        case 4:
            if (!text.empty()) {
                text[random() % text.size()] ^= static_cast<char>(1 << (random() % 7));
            }
            break;
        default:
            text = PlainKey(text) + "X";
            break;
    }
    return text.substr(0, text.find('\0'));
}

// Status indicators and parameters of random labels, each with its record number as address; every
// query's answer is the first record whose key equals the query's key.
TEST(ChrWalkReferenceTest, LabelLookupsMatchThePlainCompare) {
    std::mt19937 random(42);
    for (int round = 0; round < 40; ++round) {
        const int records = 1 + static_cast<int>(random() % 60);
        std::vector<std::string> labels;
        std::vector<uint8_t> indicators = {static_cast<uint8_t>(records)};
        std::vector<uint8_t> parameters = {static_cast<uint8_t>(records)};
        for (int i = 0; i < records; ++i) {
            labels.push_back(random() % 4 == 0 && i > 0 ? labels[random() % i] : RandomLabel(random));
            std::vector<uint8_t> indicator(labels[i].begin(), labels[i].end());
            indicator.resize(14, 0);
            indicator[10] = static_cast<uint8_t>(i + 1);  // address, bytes 8 to 10
            indicators.insert(indicators.end(), indicator.begin(), indicator.end());
            std::vector<uint8_t> parameter(labels[i].begin(), labels[i].end());
            const bool slewable = random() % 2 == 0;
            parameter.resize(slewable ? 61 : 39, 0);
            parameter[10] = static_cast<uint8_t>(i + 1);
            parameter[38] = slewable ? 1 : 0;
            parameters.insert(parameters.end(), parameter.begin(), parameter.end());
        }
        // Every third image ends inside the table.
        const bool cut = round % 3 == 2;
        const size_t indicatorsKept = cut ? 1 + random() % (indicators.size() - 1) : indicators.size();
        const size_t parametersKept = cut ? 1 + random() % (parameters.size() - 1) : parameters.size();
        const COpenChr si(OneSection("0x0200", indicators, indicatorsKept));
        const COpenChr par(OneSection("0x0300", parameters, parametersKept));

        std::vector<std::string> queries = {"", " ", "\t"};
        for (int q = 0; q < 30; ++q) {
            queries.push_back(Query(random, labels[random() % labels.size()]));
        }
        for (const std::string& query : queries) {
            int32_t expectedIndicator = -1;
            for (int i = 0; i < records; ++i) {
                if (1 + 14 * i + 8 > static_cast<int>(indicatorsKept)) {
                    break;  // the label itself is cut
                }
                if (PlainKey(labels[i]) == PlainKey(query)) {
                    // The first match is the answer, or the failure value when its address is cut.
                    expectedIndicator = 1 + 14 * i + 11 <= static_cast<int>(indicatorsKept) ? i + 1 : -1;
                    break;
                }
            }
            EXPECT_EQ(Chr_GetStatusIndicatorAddress(si, query.c_str()), expectedIndicator)
                << "round " << round << " query \"" << query << '"';

            int32_t expectedParameter = -1;
            size_t record = 1;
            for (int i = 0; i < records && expectedParameter < 0; ++i) {
                if (record + 39 > parametersKept) {
                    break;  // the record's fixed part is cut
                }
                if (PlainKey(labels[i]) == PlainKey(query)) {
                    expectedParameter = i + 1;
                }
                record += parameters[record + 38] != 0 ? 61 : 39;
            }
            EXPECT_EQ(Chr_GetParameterAddress(par, query.c_str()), expectedParameter)
                << "round " << round << " query \"" << query << '"';
        }
    }
}

}  // namespace
}  // namespace kelmora_test
