/*
 * Cuts the incoming bytes at each LF and keeps what follows the last one in m_partial, so a line
 * may arrive over several calls and one call may complete several lines.
 */
#include "tarvik/control/ControlLines.h"

#include <cstring>

namespace tarvik {

std::vector<CControlLines::Line> CControlLines::Append(const char* bytes, size_t count) {
    std::vector<Line> lines;
    while (count > 0) {
        const void* found = std::memchr(bytes, '\n', count);
        const size_t piece =
            found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - bytes) : count;
        if (!m_overlong) {
            // The CR of a CR LF end counts as part of the line until the LF shows it is not.
            if (m_partial.size() + piece > m_maxLine + 1) {
                m_overlong = true;
                m_partial.clear();
                m_partial.shrink_to_fit();
            } else {
                m_partial.append(bytes, piece);
            }
        }
        if (found == nullptr) {
            break;
        }
        if (!m_partial.empty() && m_partial.back() == '\r') {
            m_partial.pop_back();
        }
        // The check above leaves room for a CR. With a limit of 4, "abcde" gets past it and is
        // refused here, while "abcd" with a CR has lost the CR by now and is kept.
        if (!m_overlong && m_partial.size() > m_maxLine) {
            m_overlong = true;
        }
        lines.push_back(m_overlong ? Line{{}, true} : Line{std::move(m_partial), false});
        m_partial.clear();
        m_overlong = false;
        bytes += piece + 1;
        count -= piece + 1;
    }
    return lines;
}

}  // namespace tarvik
