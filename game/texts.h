// The game's texts. The Japanese ones are Shift-JIS encoded, as the displays
// expect every text passed to draw_text.
#pragma once

namespace texts {
inline constexpr char normal_mode[] = "\x92\xca\x8f\xed\x83\x82\x81\x5b\x83\x68";  // 通常モード
inline constexpr char invader_mode[] =
    "\x83\x43\x83\x93\x83\x78\x81\x5b\x83\x5f\x81\x5b\x83\x82\x81\x5b\x83\x68";  // インベーダーモード
inline constexpr char versus_mode[] = "\x91\xce\x90\xed\x83\x82\x81\x5b\x83\x68";  // 対戦モード
inline constexpr char cleared[] = "\x83\x4e\x83\x8a\x83\x41\x81\x5b\x81\x49\x81\x49";  // クリアー！！
inline constexpr char select_prompt[] = "SELECT AND PRESS SHOT BUTTON";
inline constexpr char stage_over_prompt[] = "PRESS DOWN(SPACE) BUTTON";
inline constexpr char match_over_prompt[] = "PRESS DOWN BUTTON";
inline constexpr char dead_end[] = "DEAD END";
inline constexpr char heroes_win[] = "HEROES WIN";
inline constexpr char invader_win[] = "INVADER WIN";
inline constexpr char the_world[] = "THE WORLD";
// "%s ファイルが見つかりません": the message for an asset file that cannot be loaded.
inline constexpr char file_not_found_format[] =
    "%s \x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";

// Every text the game draws or shows, for the displays that prepare their
// glyphs at start-up.
inline constexpr const char* all[] = {
    normal_mode, invader_mode, versus_mode, cleared,    select_prompt, stage_over_prompt,
    match_over_prompt, dead_end, heroes_win, invader_win, the_world,   file_not_found_format,
};
inline constexpr unsigned long count = sizeof all / sizeof all[0];
}  // namespace texts
