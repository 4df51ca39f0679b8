#include <string>

#include "tools/chrtool/ChrDump.h"

namespace chrtool {

namespace {

using json = nlohmann::ordered_json;

// Records whose fields fit this width print on one line.
constexpr size_t kLineWidth = 150;

bool IsScalar(const json& value) {
    return !value.is_object() && !value.is_array();
}

bool AllScalar(const json& value) {
    for (const auto& item : value) {
        if (!IsScalar(item)) {
            return false;
        }
    }
    return true;
}

// Texts quoted, so that their blanks show; addresses as they are.
std::string Scalar(const json& value) {
    if (value.is_string() && value.get<std::string>().starts_with("0x")) {
        return value.get<std::string>();
    }
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Scalars on one line, "key=value" for objects, comma-separated for arrays.
std::string Inline(const json& value) {
    std::string line;
    if (value.is_object()) {
        for (const auto& item : value.items()) {
            line += (line.empty() ? "" : "  ") + item.key() + "=" + Scalar(item.value());
        }
        return line;
    }
    for (const auto& item : value) {
        line += (line.empty() ? "" : ", ") + Scalar(item);
    }
    return "[" + line + "]";
}

void Render(const std::string& name, const json& value, int depth, std::string* out) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (IsScalar(value)) {
        *out += indent + name + ": " + Scalar(value) + "\n";
        return;
    }
    if (AllScalar(value)) {
        const std::string line = indent + name + ": " + Inline(value);
        if (line.size() <= kLineWidth || value.is_array()) {
            *out += line + "\n";
            return;
        }
    }
    *out += indent + name + ":\n";
    if (value.is_object()) {
        for (const auto& item : value.items()) {
            Render(item.key(), item.value(), depth + 1, out);
        }
        return;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        std::string index = "[";
        index += std::to_string(i);
        index += ']';
        Render(index, value[i], depth + 1, out);
    }
}

// Every trigger has eight segments and most are unused: the text shows a trigger's segments that
// have a name or a value, under their own numbers, and leaves out the key when none has.
void DropEmptySegments(json* dump) {
    if (!dump->contains("general") || !(*dump)["general"].contains("triggers")) {
        return;
    }
    for (json& trigger : (*dump)["general"]["triggers"]) {
        if (!trigger.is_object() || !trigger.contains("segments")) {
            continue;
        }
        json kept = json::object();
        const json& segments = trigger["segments"];
        for (size_t k = 0; k < segments.size(); ++k) {
            const json& segment = segments[k];
            if (segment.value("name", json("")) != json("") || segment.value("value", json(0)) != json(0)) {
                kept["[" + std::to_string(k) + "]"] = segment;
            }
        }
        if (kept.empty()) {
            trigger.erase("segments");
        } else {
            trigger["segments"] = std::move(kept);
        }
    }
}

}  // namespace

std::string RenderDumpText(const nlohmann::ordered_json& dump) {
    json shown = dump;
    DropEmptySegments(&shown);
    std::string out;
    for (const auto& item : shown.items()) {
        Render(item.key(), item.value(), 0, &out);
    }
    return out;
}

}  // namespace chrtool
