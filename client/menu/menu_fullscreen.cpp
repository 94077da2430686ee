/*
 * Fills and switches the tabbed pages of the full-screen popup. Bind comes first: it looks up the
 * scene entities, creates the reusable rows and badges, and checks the pointers that the other
 * methods then use. Show opens a tab, either at once from the held ladder or after a server
 * request whose reply goes through LadderDownloaded and ShowLadder. Both ways end in SelectTab,
 * which swaps the menu layers, restyles the tabs and fills the chosen page. The ladder, its time
 * and the tab number are kept here, while statistics and match history are read from the menu at
 * each fill.
 */
#include "client/menu/menu_fullscreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/app/corveline_app.h"
#include "client/menu/menu_screen.h"
#include "client/menu/online_menu.h"
#include "client/menu/menu_text.h"
#include "engine/entity/animation_channel.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/scroll_bar.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/font.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "engine/support/int64_math.h"
#include "game/play_material_db.h"

namespace {

// These three tables are indexed by tab number, and their order has to match the page indexes used
// in Bind, SelectTab and Scroll: 0 ladder, 1 history, 2 ranks, 3 overlays.
const char* const kTabIcons[MenuFullscreen::kTabs] = {
    "fullscreen_popup_icon_ladder", "fullscreen_popup_icon_history", "fullscreen_popup_icon_ranks",
    "fullscreen_popup_overlay"};
const char* const kTabTitles[MenuFullscreen::kTabs] = {"LADDER", "HISTORY", "RANKS", "OVERLAYS"};
const char* const kTabPages[MenuFullscreen::kTabs] = {"ladder_grp", "history_grp", "ranks_grp",
                                                      "season_grp"};
const Vector4 kOrange{1.0f, 0.66f, 0.0f, 1.0f};
const Vector4 kOwn{0, 1, 0, 1};
const Vector4 kPlain{1.0f, 0.996f, 0.835f, 1.0f};

// Reads a layout number from an entity's channel. The channel's value is untyped, so the type is
// tested before each cast. A Vector2 channel gives its y, which suits the vertical sizes asked for
// here, and a missing channel or another type gives the fallback.
float FloatChannel(Entity* entity, const char* name, float fallback) {
  AnimationChannel channel = entity->FindChannel(name);
  if (channel.IsValid() && channel.type == ChannelType_Float) {
    return *static_cast<const float*>(channel.value);
  }
  if (channel.IsValid() && channel.type == ChannelType_Vector2) {
    return static_cast<const Vector2*>(channel.value)->y;
  }
  return fallback;
}

// Unlike FloatChannel this has no fallback argument: a missing channel gives zero spacing, which
// would put the badges on top of each other.
Vector2 Vector2Channel(Entity* entity, const char* name) {
  AnimationChannel channel = entity->FindChannel(name);
  if (channel.IsValid() && channel.type == ChannelType_Vector2) {
    return *static_cast<const Vector2*>(channel.value);
  }
  return {0, 0};
}

// A fresh copy of a row description, named `name`, under `anchor`.
Entity* AddCopy(MenuScreen& menu, const char* file, Entity* anchor, const std::string& name,
                const char* what) {
  Entity* copy = Entity::LoadFromFile(menu.GetPackage(), file, &menu);
  // Checked before the copy is named and attached, since both calls go through the pointer.
  RequireBound(copy != nullptr, what);
  copy->SetName(name.c_str());
  anchor->AddChild(copy);
  return copy;
}

// Changes the height alone and keeps the x and z set by the layout.
void SetY(Entity* entity, float y) {
  Vector3 position = entity->GetPosition();
  position.y = y;
  entity->SetPosition(position);
}

// Returns the value wrapped in colour codes as raw bytes, ending with a reset so that the text
// after it goes back to the area's own colour. Callers splice the result in with Append below,
// which copies bytes as they are.
std::string White(const std::string& value) {
  TextAreaBuffer text;
  text.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  text.AppendString(value);
  text.AppendCode(TextEscape_ResetColor);
  return std::string(text.bytes.begin(), text.bytes.end());
}

void Append(TextAreaBuffer& text, const std::string& raw) {
  text.bytes.insert(text.bytes.end(), raw.begin(), raw.end());
}

// A ladder number as its cell shows it: seven digits at most, so a server's
// 19 digits cannot spill over lines into the next row.
std::string LadderNumber(int64_t number) {
  constexpr int64_t kLargest = 9'999'999;
  // Examples: -5 gives "0", 9999999 is shown in full, and 10000000 gives "9999999+".
  if (number < 0) return "0";
  return number > kLargest ? std::to_string(kLargest) + "+" : std::to_string(number);
}

}  // namespace

std::string MenuFullscreen::WinRatioText(int64_t wins, int64_t draws, int64_t losses) {
  // Counts from the server: a negative one counts as none, and the sum stops
  // at the top of the range, so the share stays within 0 and 100.
  wins = std::max<int64_t>(wins, 0);
  const int64_t games =
      SaturatingAdd(SaturatingAdd(wins, std::max<int64_t>(draws, 0)), std::max<int64_t>(losses, 0));
  // The five-game minimum also keeps the division below away from zero.
  if (games < 5) return "N/A";
  // Adding a half before the floor rounds to the nearest percent: 5 wins, 1 draw and 2 losses are
  // 8 games, so 62.5 becomes 63 and the text is "63%". Draws count as games but not as wins.
  const int64_t percent =
      static_cast<int64_t>(std::floor(static_cast<double>(wins) * 100.0 / games + 0.5));
  return std::to_string(percent) + "%";
}

// ---- Binding ---------------------------------------------------------------

void MenuFullscreen::Bind() {
  Entity* modal = m_menu.LayerRoot(MenuScreen::SceneLayer_ModalDialogs);
  m_root = RequireChild(modal, "menu_fullscreen_popup", "m_fullScreenPopup.root");
  // The popup stays hidden until SelectTab shows it.
  m_root->SetVisible(false);
  m_headerBg = m_root->FindChild("header_bg");
  m_tabsRoot = m_root->FindChild("tabs");
  m_playerStatsRoot = m_root->FindChild("player_stats_grp");
  m_tokenListRoot = m_root->FindChild("token_list_grp");
  RequireBound(m_headerBg && m_tabsRoot && m_playerStatsRoot && m_tokenListRoot,
               "m_fullScreenPopup.headerBg && m_fullScreenPopup.tabsRoot && "
               "m_fullScreenPopup.playerStatsRoot && m_fullScreenPopup.tokenListRoot");
  // Pages are found by name but tabs by their order among the children, so reordering the children
  // in the layout would put titles and icons on the wrong tabs. With too few children the pointer
  // is null and the check below catches it.
  const std::vector<Entity*>& tabs = m_tabsRoot->GetChildren();
  for (int i = 0; i < kTabs; ++i) {
    m_pages[i] = m_root->FindChild(kTabPages[i]);
    m_tabs[i] = i < static_cast<int>(tabs.size()) ? tabs[i] : nullptr;
    RequireBound(m_pages[i] && m_tabs[i],
                 "m_fullScreenPopup.tabPageRoots[tabIdx] && m_fullScreenPopup.tabs[tabIdx]");
    auto* icon = FindChildAs<Sprite>(m_tabs[i], "icon");
    auto* title = FindChildAs<TextArea>(m_tabs[i], "title");
    RequireBound(icon && title, "icon && title");
    icon->SetBaseSlot(kTabIcons[i]);
    title->SetText(kTabTitles[i]);
  }
  // These two buttons are optional: a layout without them still binds.
  if (Entity* achievements = m_tabsRoot->FindChild("achievements_button")) {
    achievements->SetVisible(false);
  }
  if (Entity* reset = m_tabsRoot->FindChild("reset_achievements_button")) {
    reset->SetVisible(g_clientApp->IsDevMode());
  }
  m_displayName = FindChildAs<TextArea>(m_playerStatsRoot, "display_name");
  m_leftText = FindChildAs<TextArea>(m_playerStatsRoot, "left_text");
  m_rightText = FindChildAs<TextArea>(m_playerStatsRoot, "right_text");
  RequireBound(m_displayName && m_leftText && m_rightText,
               "m_fullScreenPopup.displayName && m_fullScreenPopup.leftText && "
               "m_fullScreenPopup.rightText");

  // Ladder rows: the header, then ten entries.
  m_ladderScrollBar = FindChildAs<ScrollBar>(m_pages[0], "scroll_bar");
  Entity* ladderAnchor = m_pages[0]->FindChild("top_row_anchor");
  RequireBound(m_ladderScrollBar && ladderAnchor,
               "m_fullScreenPopup.ladderScrollBar && ladderTopRowAnchor");
  // The sizes come from the anchor's channels, so the layout can change them without a change
  // here. The fallbacks apply when the anchor has no such channel.
  const float titleSize = FloatChannel(ladderAnchor, "title_size", 70.0f);
  const float spacing = FloatChannel(ladderAnchor, "vertical_spacing", 70.0f);
  for (int i = 0; i < kLadderRows; ++i) {
    LadderRow& row = m_ladderRows[i];
    row.root = AddCopy(m_menu, "ladder_row.xml", ladderAnchor, "ladder_row_" + std::to_string(i),
                       "rowRoot");
    row.contentRoot = FindChildAs<Sprite>(row.root, "content");
    row.position = FindChildAs<TextArea>(row.contentRoot, "position");
    row.name = FindChildAs<TextArea>(row.contentRoot, "name");
    row.rating = FindChildAs<TextArea>(row.contentRoot, "rating");
    row.winRatio = FindChildAs<TextArea>(row.contentRoot, "win_ratio");
    row.premiumBadge = FindChildAs<Sprite>(row.contentRoot, "badge");
    RequireBound(row.contentRoot && row.position && row.name && row.rating && row.winRatio &&
                     row.premiumBadge,
                 "row.contentRoot && row.position && row.name && row.rating && row.winRatio && "
                 "row.premiumBadge");
    // The header is made from the same description as the entries, then given its own background
    // and height. Its text windows are 8 units lower than the row, so a title size of 70 gives 62.
    if (i == 0) {
      row.contentRoot->SetBaseSlot("title_box_ladder");
      Vector2 size = row.contentRoot->GetSize();
      size.y = titleSize;
      row.contentRoot->SetSize(size);
      for (TextArea* text : {row.position, row.name, row.rating, row.winRatio}) {
        Vector2 window = text->GetWindowSize();
        window.y = titleSize - 8.0f;
        text->SetWindowSize(window);
      }
      row.premiumBadge->SetVisible(false);
      SetY(row.root, 0.0f);
    } else {
      // Entries start 8 units past the header. With both sizes at 70, row 1 is at 78, row 2 at 148
      // and row 10 at 708.
      SetY(row.root, titleSize + 8.0f + spacing * static_cast<float>(i - 1));
    }
  }
  // History rows.
  m_historyScrollBar = FindChildAs<ScrollBar>(m_pages[1], "scroll_bar");
  Entity* historyAnchor = m_pages[1]->FindChild("top_row_anchor");
  RequireBound(m_historyScrollBar && historyAnchor,
               "m_fullScreenPopup.historyScrollBar && historyTopRowAnchor");
  m_historyEmpty = RequireChild<TextArea>(m_pages[1], "empty_text", "historyEmptyText");
  const float historySpacing = FloatChannel(historyAnchor, "vertical_spacing", 110.0f);
  for (int i = 0; i < kHistoryRows; ++i) {
    HistoryRow& row = m_historyRows[i];
    row.root = AddCopy(m_menu, "history_row.xml", historyAnchor, "history_row_" + std::to_string(i),
                       "rowRoot");
    // There is no header row here, so row 0 sits at the anchor itself; with a spacing of 110 the
    // last of the nine rows is at 880.
    SetY(row.root, historySpacing * static_cast<float>(i));
    row.contentRoot = RequireChild(row.root, "content", "row.contentRoot");
    row.result = FindChildAs<Sprite>(row.contentRoot, "result");
    row.playerRating = FindChildAs<TextArea>(row.contentRoot, "player_rating");
    row.opponentRating = FindChildAs<TextArea>(row.contentRoot, "opponent_rating");
    row.playerPortrait = FindChildAs<Sprite>(row.contentRoot, "player_portrait");
    row.opponentPortrait = FindChildAs<Sprite>(row.contentRoot, "opponent_portrait");
    row.date = FindChildAs<TextArea>(row.contentRoot, "date");
    row.playerRatingDiff = FindChildAs<TextArea>(row.contentRoot, "player_rating_diff");
    row.opponentName = FindChildAs<TextArea>(row.contentRoot, "opponent_name");
    RequireBound(row.result && row.playerRating && row.opponentRating && row.playerPortrait &&
                     row.opponentPortrait && row.date && row.playerRatingDiff && row.opponentName,
                 "row.result && row.playerRating && row.opponentRating && row.playerPortrait && "
                 "row.opponentPortrait && row.date && row.playerRatingDiff && row.opponentName");
  }
  m_tooltip.Init(RequireChild(m_root, "tooltip", "tooltipRoot"), true);
  m_tooltip.Hide();
  // Rank badges, five to a line.
  m_badgesAnchor = RequireChild(m_pages[2], "badges_anchor", "badgesAnchor");
  const Vector2 badgeSpacing = Vector2Channel(m_badgesAnchor, "badge_spacing");
  // One badge is made for each rank in the table at this moment, so the material table has to be
  // filled before Bind. Ranks added later would have no badge.
  const auto& ranks = g_playMaterialDB.ranks;
  for (size_t i = 0; i < ranks.size(); ++i) {
    Entity* badge = AddCopy(m_menu, "fullscreen_popup_rank_badge.xml", m_badgesAnchor,
                            "badge_" + std::to_string(i), "rankBadge");
    badge->SetPosition({static_cast<float>(i % 5) * badgeSpacing.x,
                        static_cast<float>(i / 5) * badgeSpacing.y, 0.0f});
    auto* picture = FindChildAs<Sprite>(badge, "badge");
    auto* title = FindChildAs<TextArea>(badge, "title");
    auto* rating = FindChildAs<TextArea>(badge, "rating");
    auto* box = FindChildAs<Sprite>(badge, "box");
    Entity* boxName = badge->FindChild("box_name");
    Entity* overlay = badge->FindChild("overlay");
    Entity* selection = badge->FindChild("selection");
    Entity* starting = badge->FindChild("starting_rank");
    RequireBound(title && rating && box && boxName && overlay && selection && starting && picture &&
                     badge->FindChild("box_info"),
                 "title && rating && box && box_name && overlay && selection && starting_rank");
    char slot[32];
    // Picture names count from 1 and are padded to two digits, so rank index 0 uses
    // "rank_badge_01".
    snprintf(slot, sizeof slot, "rank_badge_%02d", static_cast<int>(i + 1));
    picture->SetBaseSlot(slot);
    title->SetText(ranks[i].title.c_str());
    if (!ranks[i].box.empty()) box->SetBaseSlot(ranks[i].box.c_str());
    // A rank whose threshold is zero shows "100". The temporary string lives until the call ends,
    // so its pointer stays valid for SetText.
    rating->SetText(ranks[i].rating ? std::to_string(ranks[i].rating).c_str() : "100");
    // The first rank carries the starting mark in place of a reward box.
    starting->SetVisible(i == 0);
    box->SetVisible(i != 0);
    // Checked here, like "box_info" above, because ShowRanks uses both children without testing
    // them.
    RequireBound(badge->FindChild("box_touch") != nullptr, "box_touch");
    boxName->SetVisible(false);
    overlay->SetVisible(false);
    selection->SetVisible(false);
  }
}

Entity* MenuFullscreen::GetBadge(int i) const {
  // Builds the same name that Bind gave the badge, so the two have to change together. The result
  // is null when there is no such badge.
  return m_badgesAnchor->FindChild(("badge_" + std::to_string(i)).c_str());
}

// ---- Opening and tabs ------------------------------------------------------

void MenuFullscreen::Show(int tab) {
  // A call made while a transaction is running is dropped, not queued.
  if (m_menu.IsTransactionInFlight()) return;
  if (tab < 0 || tab > kTabs) {
    PLOG_ERROR("No full-screen popup tab %d.", tab);
    return;
  }
  // Stored before the request, because ShowLadder opens this tab when the reply arrives.
  m_tab = tab;
  // A time of zero means that no ladder is held. The ladder matters whichever tab is asked for,
  // since the header on all four pages shows the player's position from it.
  if (m_ladderTime != 0 && PGetTimeSince(m_ladderTime) <= kLadderHoldSeconds) {
    SelectTab(m_tab);
    return;
  }
  // The popup is not shown yet: it appears when a successful reply reaches SelectTab. The callback
  // captures this object, which must still exist when the reply comes.
  JsonValue body(JsonValue::Type_Object);
  m_menu.BeginSessionTransaction(
      "getLadder", body,
      [this](JsonValue& reply, const std::string& status) { LadderDownloaded(reply, status); });
}

void MenuFullscreen::Forget() {
  // Clearing the time makes the next Show ask the server again, and clearing the record takes the
  // old position out of the header. The main layer, which SelectTab turns off, is left as it is.
  m_ladder = Ladder();
  m_ladderTime = 0;
  m_root->SetVisible(false);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ModalDialogs, false);
}

void MenuFullscreen::LadderDownloaded(JsonValue& reply, const std::string& status) {
  // A failure leaves the ladder, its time and the popup as they were, so the next Show sends the
  // request again.
  if (status != "success") {
    m_menu.ShowErrorPopup(
        "Cannot connect to server, please check your internet connection and try again.");
    return;
  }
  ShowLadder(reply);
}

void MenuFullscreen::ShowLadder(const JsonValue& reply) {
  // Shown all the same: rows that are not there are not drawn.
  ReplyRead<Ladder> read = ReadLadder(reply);
  LogRefusals(read.refusals);
  // The hold time starts here even if some of the reply was refused, so an incomplete ladder is
  // kept as long as a full one.
  m_ladderTime = PGetTimeNs();
  m_ladder = std::move(*read.record);
  SelectTab(m_tab);
}

void MenuFullscreen::TabSelected(const char* sender) {
  // The sender is the touch area inside its tab, or a part of it
  // ("...tabs.tab_2.touch.image"): the tab is the number after ".tab_".
  const char* tab = strstr(sender, ".tab_");
  if (!tab) return;
  // Skips the five characters of ".tab_". For "...tabs.tab_2.touch.image" the number read is 2 and
  // reading stops at the dot.
  const char* digits = tab + 5;
  char* end = nullptr;
  const long index = strtol(digits, &end, 10);
  // Refuses a name with no digits, or with something other than a dot after them, such as
  // "tab_2x".
  if (end == digits || (*end != '\0' && *end != '.')) return;
  // The range is tested on the long, before the cast, so a huge number cannot turn into a valid
  // tab.
  if (index >= 0 && index < kTabs) SelectTab(static_cast<int>(index));
}

void MenuFullscreen::SelectTab(int tab) {
  // Shows a page from the data already held and sends no request, so changing tabs inside the
  // popup does not refresh the ladder.
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Main, false);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_ModalDialogs, true);
  m_root->SetVisible(true);
  m_menu.m_modalDialogsBg->SetVisible(false);
  m_tokenListRoot->SetVisible(false);
  // Without this, a reward tooltip opened on the ranks page would stay over the next page.
  m_tooltip.Hide();
  m_tabsRoot->SetVisible(true);
  m_tab = tab;
  for (int i = 0; i < kTabs; ++i) {
    const bool selected = i == tab;
    SetY(m_tabs[i], selected ? 0.0f : 30.0f);
    // The tabs are held as plain entities, so only those that really are sprites get the
    // background change.
    if (auto* sprite = dynamic_cast<Sprite*>(m_tabs[i])) {
      sprite->SetBaseSlot(selected ? "fullscreen_popup_tab_selected"
                                   : "fullscreen_popup_tab_normal");
    }
    m_pages[i]->SetVisible(selected);
    FindChildAs<TextArea>(m_tabs[i], "title")->SetColor(selected ? kOrange : Vector4{1, 1, 1, 1});
  }
  // The sheet and its "out" state may both be absent. The state is entered only when it is not the
  // current one, so changing tabs does not start it again.
  if (Entity* sheet = m_menu.m_playerSheetRoot) {
    EntityState* out = sheet->FindState("out");
    if (out && sheet->GetCurrentState() != out) sheet->EnterState("out", true);
  }
  switch (tab) {
    case 0: {
      ShowStatsHeader();
      FillLadderRows(0);
      const int count = static_cast<int>(std::min<size_t>(m_ladder.rows.size(), INT32_MAX));
      // The last scroll position is the one that still fills all ten rows: with 25 entries it is
      // 15, which shows entries 15 to 24.
      m_ladderScrollBar->SetMaxPosition(count - 10, true);
      // A bar with nothing to scroll reads as a list that failed to load.
      m_ladderScrollBar->SetVisible(count > 10);
      break;
    }
    case 1: {
      ShowStatsHeader();
      FillHistoryRows(0);
      // Anything but an array counts as no matches, which shows the empty text and hides the bar.
      const JsonValue& history = m_menu.m_matchHistory;
      const int count =
          history.type() == JsonValue::Type_Array ? static_cast<int>(history.size()) : 0;
      // With 20 matches the last position is 11, so the nine rows show matches 11 to 19.
      m_historyScrollBar->SetMaxPosition(count - kHistoryRows, true);
      m_historyScrollBar->SetVisible(count > kHistoryRows);
      m_historyEmpty->SetVisible(count == 0);
      break;
    }
    case 2:
      // ShowRanks draws the statistics header itself, so it is not called here.
      ShowRanks();
      break;
    case 3:
      ShowStatsHeader();
      break;
    default:
      break;
  }
}

// ---- Header and pages ------------------------------------------------------

void MenuFullscreen::ShowStatsHeader() {
  m_headerBg->SetVisible(true);
  m_playerStatsRoot->SetVisible(true);
  const JsonValue& stats = m_menu.m_stats;
  const auto& ranks = g_playMaterialDB.ranks;
  std::string rankTitle;
  // The server's rank is held to the table: with 20 ranks, a rank of 25 takes the title of index
  // 19. An empty table leaves the title blank.
  if (!ranks.empty()) {
    const uint64_t rank = static_cast<uint64_t>(stats.get("multiplayer_rank").asInt64());
    rankTitle = ranks[std::min<uint64_t>(rank, ranks.size() - 1)].title;
  }
  TextAreaBuffer name;
  // The name is the player's own choice: plain characters only.
  const std::string& displayName = m_menu.m_accountDisplayName;
  name.AppendPlainUntrusted(displayName.data(), displayName.size());
  // The codes come after the name, so the name keeps the area's own style and only the rank title
  // on the second line is orange at size 40.
  name.AppendCode(TextEscape_Size, 40);
  name.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  name.Append("\n");
  name.AppendString(rankTitle);
  m_displayName->SetText(name);

  const uint64_t rating = static_cast<uint64_t>(OnlineMenu::ShownRating(stats));
  // The maximum is never shown below the current rating: with a shown rating of 1500 and a stored
  // maximum of 1480, both lines read 1500.
  const uint64_t maxRating = std::max<uint64_t>(
      rating, static_cast<uint64_t>(stats.get("multiplayer_max_rating").asInt64()));
  TextAreaBuffer left;
  left.Append("Rating: ");
  Append(left, White(std::to_string(rating)));
  left.Append("\nMax Rating: ");
  Append(left, White(std::to_string(maxRating)));
  left.Append("\nPosition: ");
  Append(left, White(LadderNumber(m_ladder.position)));
  left.Append("\n");
  m_leftText->SetText(left);

  const int64_t wins = stats.get("ranked_wins").asInt64();
  const int64_t draws = stats.get("ranked_draws").asInt64();
  const int64_t losses = stats.get("ranked_losses").asInt64();
  TextAreaBuffer right;
  right.Append("Games: ");
  right.AppendCode(TextEscape_Color, 0, 255, 0, 255);
  right.AppendString(std::to_string(wins) + "W");
  right.AppendCode(TextEscape_ResetColor);
  right.Append(" / ");
  right.AppendCode(TextEscape_Color, 180, 180, 180, 255);
  right.AppendString(std::to_string(draws) + "D");
  right.AppendCode(TextEscape_ResetColor);
  right.Append(" / ");
  right.AppendCode(TextEscape_Color, 255, 0, 0, 255);
  right.AppendString(std::to_string(losses) + "L");
  right.AppendCode(TextEscape_ResetColor);
  right.Append("\nWin Ratio: ");
  Append(right, White(WinRatioText(wins, draws, losses)));
  right.Append("\nWin Streak: ");
  Append(right, White(std::to_string(stats.get("win_streak").asInt64())));
  right.Append(" (Max: ");
  Append(right, White(std::to_string(stats.get("max_win_streak").asInt64())));
  right.Append(")\n");
  m_rightText->SetText(right);
}

void MenuFullscreen::FillLadderRows(int first) {
  // Row 0 is always the header, so entries start at row 1 and the list scrolls under fixed titles.
  LadderRow& header = m_ladderRows[0];
  const char* titles[4] = {"Position", "Player Name", "Rating", "Victories"};
  TextArea* headerTexts[4] = {header.position, header.name, header.rating, header.winRatio};
  for (int i = 0; i < 4; ++i) {
    headerTexts[i]->SetColor(kOrange);
    headerTexts[i]->SetFontStyle(FontStyle_Bold);
    headerTexts[i]->SetText(titles[i]);
  }
  const int count = static_cast<int>(std::min<size_t>(m_ladder.rows.size(), INT32_MAX));
  // The scroll bar's message names the first row: held to the list.
  first = std::clamp(first, 0, count);
  int row = 1;
  // The rows are a window over the list: first 20 in a list of 25 puts entries 20 to 24 in rows 1
  // to 5, and the loop after this one hides rows 6 to 10.
  for (int e = first; e < std::min(first + 10, count); ++e, ++row) {
    const LadderEntry& entry = m_ladder.rows[static_cast<size_t>(e)];
    LadderRow& r = m_ladderRows[row];
    r.contentRoot->SetVisible(true);
    // A player position of zero or less marks no row, even if an entry holds the same number.
    const bool own = m_ladder.position > 0 && entry.position == m_ladder.position;
    r.contentRoot->SetBaseSlot(own ? "fullscreen_popup_row_selected" : "fullscreen_popup_row");
    for (TextArea* text : {r.position, r.name, r.rating, r.winRatio}) {
      // Colour and font are set in both cases, because a row that showed the player's own entry is
      // reused for another after scrolling.
      text->SetColor(own ? kOwn : kPlain);
      text->SetFontStyle(own ? FontStyle_Bold : FontStyle_Regular);
    }
    r.position->SetText(LadderNumber(entry.position).c_str());
    // Other players choose their names: plain characters only.
    TextAreaBuffer name;
    name.AppendPlainUntrusted(entry.displayName.data(), entry.displayName.size());
    r.name->SetText(name);
    r.rating->SetText(LadderNumber(OnlineMenu::ShownRating(entry.rating)).c_str());
    r.winRatio->SetText(LadderNumber(entry.winRatio).c_str());
    r.premiumBadge->SetBaseSlot(entry.premium ? "premium_account_badge" : "free_account_badge");
  }
  // Goes on from the row where the entries ended, so no text from an earlier fill stays visible.
  for (; row < kLadderRows; ++row) m_ladderRows[row].contentRoot->SetVisible(false);
}

void MenuFullscreen::FillHistoryRows(int first) {
  const JsonValue& history = m_menu.m_matchHistory;
  const int count = history.type() == JsonValue::Type_Array ? static_cast<int>(history.size()) : 0;
  // Same window as in FillLadderRows, but with no header: match "first" goes to row 0. When first
  // equals the count, nothing is filled and all rows are hidden.
  first = std::clamp(first, 0, count);
  int row = 0;
  for (int e = first; e < std::min(first + kHistoryRows, count); ++e, ++row) {
    const JsonValue& entry = history.get(static_cast<size_t>(e));
    HistoryRow& r = m_historyRows[row];
    r.contentRoot->SetVisible(true);
    const int64_t result = entry.get("result").asInt64();
    // Only 1 and 2 are told apart; any other value is drawn as a defeat.
    r.result->SetBaseSlot(result == 1   ? "fullscreen_popup_result_victory"
                          : result == 2 ? "fullscreen_popup_result_draw"
                                        : "fullscreen_popup_result_defeat");
    // Both rating cells share one layout, so they differ only in the area written and the key
    // read.
    for (auto [area, key] : {std::pair{r.playerRating, "player_rating_before"},
                             std::pair{r.opponentRating, "opponent_rating_before"}}) {
      TextAreaBuffer text;
      text.AppendCode(TextEscape_Color, 255, 180, 0, 255);
      text.Append("Rating\n");
      text.AppendCode(TextEscape_Color, 255, 255, 255, 255);
      text.AppendString(std::to_string(OnlineMenu::ShownRating(entry.get(key).asInt64())));
      text.Append("\n");
      area->SetText(text);
    }
    r.playerPortrait->SetBaseSlot(
        ("fullscreen_popup_portrait_" + entry.get("player_hero").stringValue()).c_str());
    r.opponentPortrait->SetBaseSlot(
        ("fullscreen_popup_portrait_" + entry.get("opponent_hero").stringValue()).c_str());
    const int64_t diff = entry.get("player_rating_diff").asInt64();
    // A negative number brings its own sign, while the other branch adds a plus, so no change
    // reads "+0" in green.
    if (diff < 0) {
      r.playerRatingDiff->SetText(std::to_string(diff).c_str());
      r.playerRatingDiff->SetColor({0.922f, 0.278f, 0.173f, 1.0f});
    } else {
      r.playerRatingDiff->SetText(("+" + std::to_string(diff)).c_str());
      r.playerRatingDiff->SetColor({0.235f, 0.745f, 0.208f, 1.0f});
    }
    r.date->SetText(FormatServerDate(entry.get("date")).c_str());
    TextAreaBuffer opponent;
    const std::string& name = entry.get("opponent_name").stringValue();
    opponent.AppendPlainUntrusted(name.data(), name.size());
    r.opponentName->SetText(opponent);
  }
  for (; row < kHistoryRows; ++row) m_historyRows[row].contentRoot->SetVisible(false);
}

void MenuFullscreen::ShowRanks() {
  ShowStatsHeader();
  // Ranks below the player's get the overlay and the player's own gets the selection. With rank 3,
  // badges 0 to 2 are overlaid, 3 is selected and later ones have neither.
  const int64_t rank = m_menu.m_stats.get("multiplayer_rank").asInt64();
  for (size_t i = 0; i < g_playMaterialDB.ranks.size(); ++i) {
    Entity* badge = GetBadge(static_cast<int>(i));
    if (!badge) continue;
    const int64_t at = static_cast<int64_t>(i);
    // The first rank has no box, and hiding its touch area along with it leaves nothing there to
    // call up a tooltip.
    badge->FindChild("box_info")->SetVisible(at > 0);
    badge->FindChild("box")->SetVisible(at > 0);
    badge->FindChild("box_touch")->SetVisible(at > 0);
    badge->FindChild("selection")->SetVisible(at == rank);
    badge->FindChild("overlay")->SetVisible(at < rank);
  }
}

void MenuFullscreen::ShowRewardTooltip(const char* sender) {
  // The sender is the reward's touch area inside "...badges_anchor.badge_N".
  const char* badge = sender ? strstr(sender, ".badge_") : nullptr;
  if (!badge) return;
  // Skips the seven characters of ".badge_", so "...badges_anchor.badge_4" and whatever follows it
  // give 4.
  const char* digits = badge + 7;
  char* end = nullptr;
  const long index = strtol(digits, &end, 10);
  const auto& ranks = g_playMaterialDB.ranks;
  if (end == digits || index < 0 || static_cast<size_t>(index) >= ranks.size()) return;
  auto* box = FindChildAs<Sprite>(GetBadge(static_cast<int>(index)), "box");
  TextAreaBuffer text;
  BuildRewardText(text, ranks[static_cast<size_t>(index)]);
  m_tooltip.SetTextFont(nullptr, 0, 30);
  m_tooltip.SetRichText(text);
  m_tooltip.SetSize(620, 100, true);
  // Beside the coffer's right edge, so the rank's own name and threshold
  // stay in sight.
  const Vector3 at = box->GetWorldPos();
  // The box's size is scaled before it is added to its world position: with x at 400, a width of
  // 120 and a scale of 0.5, the right edge is at 460.
  const float scale = g_app->Get2DLogicalSpace().scale;
  m_tooltip.ShowTooltip({at.x + box->GetSize().x * scale, at.y}, 0.0f, {20.0f, 0.0f});
}

void MenuFullscreen::HideRewardTooltip() { m_tooltip.Hide(); }

void MenuFullscreen::BuildRewardText(TextAreaBuffer& text, const RankInfo& rank) {
  // Appends to the caller's buffer without clearing it, and uses no state of the popup, only the
  // material table.
  text.AppendCode(TextEscape_Color, 255, 168, 0, 255);
  text.AppendString(rank.title + " reward");
  text.AppendCode(TextEscape_ResetColor);
  const StoreBox* found = nullptr;
  // The first store box whose chest type equals the rank's box supplies the name and description.
  // With no match that line is left out, and so is the gold line when there is no gold.
  for (const StoreBox& box : g_playMaterialDB.storeBoxes) {
    if (box.chestType == rank.box) {
      found = &box;
      break;
    }
  }
  if (found) {
    text.Append("\n");
    text.AppendString(found->name + ": " + found->description);
  }
  if (rank.gold > 0) {
    text.Append("\n");
    text.AppendString(std::to_string(rank.gold) + " gold");
  }
}

void MenuFullscreen::Scroll(float steps) {
  // The visible page decides which bar moves, as SelectTab leaves one page visible. The ranks and
  // overlays pages have no bar here, so scrolling does nothing on them.
  if (m_pages[0]->IsVisible()) {
    m_ladderScrollBar->ScrollBy(steps);
  } else if (m_pages[1]->IsVisible()) {
    m_historyScrollBar->ScrollBy(steps);
  }
}
