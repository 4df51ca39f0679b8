#pragma once
#include <optional>
#include <string>

#include "connect.h"
#include "connect/src/Text.h"

namespace connect {

// The current project's products, numbered from 1.
namespace project {

int ProductCount();
// Product p's "connection.device" text.
std::string ProductConnection(int p);
// The connection and device parts of a product's text; nothing when the text is shorter than two
// characters or has no dot (such a product is skipped without a word).
std::optional<QualifiedName> SplitProductConnection(const std::string& text);
// Product p's texts A, B and C into the record.
void CopyProductTexts(int p, ConnectionRecord& record);

}  // namespace project

}  // namespace connect
