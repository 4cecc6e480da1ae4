// The page's menu without a browser: its settings text, the bindings it
// builds, and a capture that changes both.
#include <gtest/gtest.h>

#include "game/world.h"
#include "web/web_keys.h"
#include "web/web_menu.h"

namespace {

// The keys it names are bound, the rest keep their defaults, and a capture
// rewrites the text (comments and unknown lines kept) and the bindings at once.
TEST(web_menu, the_settings_text_binds_the_keys_and_a_capture_changes_both) {
  static WebMenu m;
  web_menu_start(m, "# mine\n[keys]\nhero_fire = F, Tab\nbomb = Nonesuch\n");
  EXPECT_EQ(m.bindings['F'], key_up);
  EXPECT_EQ(m.bindings[0x09], key_up) << "Tab";
  EXPECT_EQ(m.bindings[key_up], 0) << "Up left the fire";
  EXPECT_EQ(m.bindings[key_shift], 0) << "an unknown name binds nothing";
  EXPECT_EQ(m.bindings[key_left], key_left) << "a default";
  EXPECT_EQ(web_key_code("Backspace", "Backspace"), 0x08);
  auto key = [&](const char* name, uint8_t code) {
    web_menu_key(m, name, code, true, false);
    web_menu_key(m, name, code, false, false);
  };
  // Options, Keys, the third row (the hero's fire), then G.
  for (const char* name : {"ArrowDown", "Enter", "Enter", "ArrowDown", "ArrowDown", "Enter"})
    key(name, web_key_code(name, name));
  key("g", 'G');
  EXPECT_STREQ(m.text, "# mine\n[keys]\nhero_fire = G\nbomb = Nonesuch\n");
  EXPECT_TRUE(m.text_changed);
  EXPECT_EQ(m.bindings['G'], key_up);
  EXPECT_EQ(m.bindings['F'], 0);
  EXPECT_EQ(web_menu_key(m, "p", 'P', true, false), WebMenuOutcome::resume) << "P resumes";
}

// The sound's groups from the kept text, a value out of range at its default.
TEST(web_menu, the_groups_volumes_come_from_the_settings_text) {
  static WebMenu m;
  web_menu_start(m, "[sound]\nmarch_volume = 40\nhum_volume = 400\nvolume = 70\n");
  EXPECT_EQ(m.menu.values.volume, 70);
  EXPECT_EQ(m.menu.values.group_volume[0], 100);
  EXPECT_EQ(m.menu.values.group_volume[1], 40);
  EXPECT_EQ(m.menu.values.group_volume[2], 100) << "400 is out of range";
  EXPECT_EQ(m.menu.defaults.group_volume[1], 100);
}

}  // namespace
