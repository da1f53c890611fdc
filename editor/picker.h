/// The character picker: a highlight moved over the editor's character chart; it returns the
/// chosen code, the code passed in (Esc) or 0 (Delete).
#pragma once
#include <cstdint>

// The character chart: codes 0x21..0xFF, code c at row (c - 1) / 32, column (c - 1) % 32 + 1,
// so screen row r holds the codes 32r + 1 to 32r + 32.
constexpr int CHART_FIRST_CODE = 0x21;
constexpr int CHART_LAST_CODE = 0xFF;
constexpr int CHART_ROW_CELLS = 32;
constexpr std::uint16_t CHART_FIRST_ROW = 1;
constexpr std::uint16_t CHART_LAST_ROW = 7;
constexpr std::uint16_t chartRow(int code) { return static_cast<std::uint16_t>((code - 1) / CHART_ROW_CELLS); }
constexpr std::uint16_t chartColumn(int code) { return static_cast<std::uint16_t>((code - 1) % CHART_ROW_CELLS + 1); }

std::uint8_t pickCharacter(std::uint8_t current);
// The picker says once per run, on the line below the picture, that a layout file holds code page
// 850 only, when a character beyond it is typed or F3 or F4 pressed; a new run says it again.
void resetCodePageNotice();
// The code a chart movement key (Home, End, Left, Right, Up, Down) selects from code; 0 for any
// other key.
int moveChartSelection(int key, int code);
