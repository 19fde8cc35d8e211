/*
 * Makes object names in scan reports printable. is_valid_utf8 checks the bytes strictly, and
 * repair_utf8_text decodes an invalid name in four Cyrillic single-byte charsets and keeps the
 * reading with the most letters. If no reading has a letter, it falls back to the valid UTF-8 part
 * of the bytes, and then to "?". repair_report_utf8 applies this to a report and all its nested
 * items in place.
 */
#include "ctl/utf8_repair.h"

#include <cstdint>
#include <locale>

#include <boost/locale/encoding.hpp>
#include <boost/locale/generator.hpp>

#include "common/log.h"
#include "scan_report.pb.h"

bool is_valid_utf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t extra;
        std::uint32_t value;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead < 0xC2 || lead > 0xF4) {
            return false;
        } else if (lead < 0xE0) {
            extra = 1, value = lead & 0x1F;
        } else if (lead < 0xF0) {
            extra = 2, value = lead & 0x0F;
        } else {
            extra = 3, value = lead & 0x07;
        }
        // Since i < size here, size - i - 1 counts the bytes after the lead without any risk of
        // overflow.
        if (text.size() - i - 1 < extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by the number of continuation bytes. For example, E0 80 80 decodes to 0, which
        // is below 0x800 and so is refused as overlong.
        static constexpr std::uint32_t shortest[] = {0, 0x80, 0x800, 0x10000};
        if (value < shortest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

namespace {

std::string encode_utf8(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        auto value = static_cast<std::uint32_t>(c);
        // A wchar_t may hold surrogates or values past U+10FFFF; these are dropped and never
        // encoded.
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            continue;
        if (value < 0x80) {
            out += static_cast<char>(value);
        } else if (value < 0x800) {
            out += static_cast<char>(0xC0 | (value >> 6));
            out += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            out += static_cast<char>(0xE0 | (value >> 12));
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            // Example: U+1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (value >> 18));
            out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return out;
}

void trace(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, text);
}

} // namespace

std::string repair_utf8_text(const std::string& bytes)
{
    try {
        // Built on C.UTF-8, whose character classes cover all of Unicode, so
        // that letters count whatever locales the host has installed.
        static const std::locale russian = boost::locale::generator().generate(std::locale("C.UTF-8"), "ru_RU.UTF-8");
        const auto& classes = std::use_facet<std::ctype<wchar_t>>(russian);
        std::wstring best;
        std::size_t best_letters = 0;
        for (const char* charset : {"CP866", "WINDOWS-1251", "KOI8-R", "ISO8859-5"}) {
            try {
                // skip drops bytes that the charset cannot map instead of throwing. A charset the
                // converter does not know throws, is traced, and is passed over.
                std::wstring candidate = boost::locale::conv::to_utf<wchar_t>(bytes, charset, boost::locale::conv::skip);
                std::size_t letters = 0;
                for (wchar_t c : candidate)
                    letters += classes.is(std::ctype_base::alpha, c) ? 1 : 0;
                // Strictly greater keeps the earlier charset on a tie, and a reading without
                // letters is never chosen.
                if (letters > best_letters)
                    best_letters = letters, best = std::move(candidate);
            } catch (const std::exception& error) {
                trace(std::string(charset) + ": " + error.what());
            }
        }
        if (best_letters > 0)
            return encode_utf8(best);
        std::string valid = boost::locale::conv::to_utf<char>(bytes, "UTF-8", boost::locale::conv::skip);
        if (!valid.empty())
            return valid;
    } catch (const std::exception& error) {
        trace(std::string("ru_RU.UTF-8: ") + error.what());
    }
    return "?";
}

void repair_report_utf8(ox::ScanReport& report)
{
    if (!is_valid_utf8(report.object()))
        report.set_object(repair_utf8_text(report.object()));
    // The parent's name is repaired first, then each item recursively.
    for (auto& item : *report.mutable_item())
        repair_report_utf8(item);
}
