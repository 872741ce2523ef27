#pragma once
// The bracketed part at the end of an address, as in "Sales Desk [70000,123]".
#include <cstdint>
#include <string>

// Position (from 1) of the '[' opening the final bracketed part when the text ends in ']' and no
// other ']' lies between; otherwise 0.
uint16_t BracketStart(const std::string& text);
// The characters strictly between that '[' and the final ']'; empty when there is none.
std::string BracketText(const std::string& text);
