// ANSI text in code page 437 (as the game writes its ANSI bulletins) turned into a self-contained
// HTML page: the PC colours as CSS classes, every character escaped or translated to Unicode, no
// script and no outside resource, so that a sysop can put it on the BBS's web site as it is.
#pragma once

#include <string>
#include <string_view>

namespace gp {

// Text for an HTML text node or attribute value: & < > " ' become character references, code
// page 437 bytes above 0x7E and the PC glyphs below 0x20 become their Unicode characters (UTF-8),
// LF and TAB stay, CR, NUL and ESC are dropped.
std::string escapeHtmlCp437(std::string_view text);

// The body of the page: ANSI colour sequences (SGR: reset, bold, foreground and background
// colours) become <span class="fN bM"> runs; other escape sequences are dropped; the text is
// escaped as above.
std::string ansiToHtmlSpans(std::string_view ansi);

// A whole HTML5 page with the title and the ANSI text in a <pre> on black, in a CP437-looking
// monospace style; a caption (plain text, escaped), when given, stands in a line above it.
std::string ansiToHtmlPage(std::string_view title, std::string_view ansi,
                           std::string_view caption = {});

} // namespace gp
