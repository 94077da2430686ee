/*
 * Takes one online game from the play button to the duel and fills the multiplayer screen from the
 * player's statistics. StartOnlineGame chooses mode and loadout by the submenu on top and stores a
 * session; UpdatePendingSession then polls it and reacts to its state until it fails, is cancelled
 * or goes to HandOverToDuel. Where the session is deleted or handed on, the shared pointer is
 * cleared too, because a non-null pointer blocks a second start and keeps the polling going. The
 * main and matchmaking layers replace each other, so a path that ends a search has to bring the
 * main one back. Bind comes first: the entities are used later without a test.
 */
#include "client/menu/online_menu.h"

#include <cmath>
#include <cstdio>

#include "client/app/corveline_app.h"
#include "client/menu/arena_menu.h"
#include "client/menu/lobby_menu.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_options.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_text.h"
#include "client/sessions/network_game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/item.h"
#include "game/play_material_db.h"
#include "game/player_config.h"

namespace {

// The two hint values are indices passed to showNewPlayerHint, so they must match the numbering of
// the function installed there.
constexpr int kHintBasicItems = 4;
constexpr int kHintCreateAccount = 0;
constexpr int32_t kDeviceTablet = 1;

// The colour holds for what is appended after it, until the next colour code; alpha is fixed at
// 255.
void AppendColour(TextAreaBuffer& text, int r, int g, int b) {
  text.AppendCode(TextEscape_Color, r, g, b, 255);
}

// A statistic of the player data as a whole number; `fallback` when it is
// missing or not a number.
int64_t StatInt(const JsonValue& stats, const char* name, int64_t fallback) {
  const JsonValue& value = stats.get(name);
  if (value.type() == JsonValue::Type_Int) return value.asInt64();
  // The cast cuts toward zero: 3.9 is read as 3.
  if (value.type() == JsonValue::Type_Float) return static_cast<int64_t>(value.asFloat());
  return fallback;
}

}  // namespace

// A button is handled first and leaves the function even when it has no atlas; the sprite path
// below is for entities that are not buttons.
void SetSpriteSlot(Entity* entity, const std::string& slot) {
  if (auto* button = dynamic_cast<Button*>(entity)) {
    if (button->GetSprite() && button->GetSprite()->GetVisual().atlas) {
      button->SetBaseSlot(slot.c_str());
    }
    return;
  }
  auto* sprite = dynamic_cast<Sprite*>(entity);
  if (!sprite || !sprite->GetVisual().atlas) return;
  // Looked up before the change, so an unknown name leaves the sprite with the picture it had.
  if (sprite->GetVisual().atlas->FindSlot(slot.c_str()) < 0) {
    PLOG_ERROR("No slot '%s' in the atlas of '%s'.", slot.c_str(), sprite->GetFullName().c_str());
    return;
  }
  sprite->SetBaseSlot(slot.c_str());
  sprite->ChangeSlot(0);
}

void OnlineMenu::Bind() {
  Entity* root = m_menu.m_onlineScreenRoot;
  // The result is dropped: the call makes sure that the container exists before the dotted paths
  // below reach through it.
  RequireChild<Entity>(root, "mode_container", "m_onlineScreen.modeContainer");
  m_rankedButton =
      RequireChild<Entity>(root, "mode_container.mode_ranked", "m_onlineScreen.rankedButton");
  m_unrankedButton =
      RequireChild<Entity>(root, "mode_container.mode_unranked", "m_onlineScreen.unrankedButton");
  m_modeIndicator = RequireChild<Entity>(root, "mode_indicator", "m_onlineScreen.modeIndicator");
  m_tavernButton = RequireChild<Entity>(root, "tavern_button", "m_onlineScreen.tavernButton");
  m_statsClouds = RequireChild<Entity>(root, "stats_clouds", "m_onlineScreen.statsClouds");
  m_rankText = RequireChild<TextArea>(root, "rank", "m_onlineScreen.rankText");
  m_winRatio = RequireChild<TextArea>(root, "win_ratio", "m_onlineScreen.winRatio");
  m_seasonInfo = RequireChild<TextArea>(root, "seasonInfo", "m_onlineScreen.seasonInfo");
  m_displayName = RequireChild<TextArea>(root, "display_name", "m_onlineScreen.displayName");
  m_lastMatch = RequireChild<Entity>(root, "last_match", "m_onlineScreen.lastMatch");
  m_lastMatchCaption =
      RequireChild<TextArea>(root, "last_match_caption", "m_onlineScreen.lastMatchCaption");
  m_rating = RequireChild<TextArea>(root, "rating", "m_onlineScreen.rating");
  m_rankBadge = RequireChild<Entity>(root, "rank_badge", "m_onlineScreen.rankBadge");
  // The stored preference may hold any integer, so it is clamped to 0 to 2. The code here tests it
  // against 0 alone: 0 is ranked, 1 and 2 both play unranked.
  m_onlineMode = std::clamp(g_app->GetPrefInt("last_multiplayer_mode", 0), 0, 2);

  Entity* layer = m_menu.LayerRoot(MenuScreen::SceneLayer_Matchmaking);
  m_compassArrow = RequireChild<Entity>(layer, "compass.arrow", "m_matchmakingScreen.compassArrow");
  m_progressText = RequireChild<TextArea>(layer, "text", "m_matchmakingScreen.progressText");
  m_cancelButton = RequireChild<Entity>(layer, "cancel_button", "m_matchmakingScreen.cancelButton");
  m_tipArea = RequireChild<TextArea>(layer, "tip", "m_matchmakingScreen.tipArea");
  m_errorBox.Init(RequireChild(layer, "msg_box", "m_matchmakingScreen.errorBox"), false);
  m_errorBox.Hide();
}

HeroConfigs& OnlineMenu::Loadouts() {
  // The menu's own loadouts, read from the player data, unless a caller
  // handed over another set.
  return m_heroConfigs ? *m_heroConfigs : m_menu.GetHeroConfigs(0);
}

// The config is reset first because MenuScreen::FillPlayerConfig assigns single fields and would
// leave the others as an earlier use left them.
void OnlineMenu::FillPlayerConfig(PlayerConfig* config) {
  *config = PlayerConfig();
  m_menu.FillPlayerConfig(Loadouts(), config);
}

// The level is read from the statistic named after the hero, such as "abc_level" for the id "abc",
// and is 1 when that is missing. Empty slots and ids unknown to the play material do not count
// against a basic loadout, so a hero without items is reported as basic only.
std::pair<int, bool> OnlineMenu::CheckOnlineLoadout() {
  const HeroConfig& hero = Loadouts().GetSelected();
  const std::string level = hero.heroId + "_level";
  const int heroLevel = static_cast<int>(StatInt(m_menu.GetStats(), level.c_str(), 1));
  bool basicOnly = true;
  for (const std::string& id : hero.items) {
    const Item* item = id.empty() ? nullptr : g_playMaterialDB.findItem(id);
    if (item && item->shardPrice > 0) basicOnly = false;
  }
  return {heroLevel, basicOnly};
}

bool OnlineMenu::OfferBasicItemsHint() {
  if (!CheckOnlineLoadout().second) return false;
  // Tested before the call because calling an empty std::function throws. Without a function no
  // hint is shown and the start goes on.
  return showNewPlayerHint && showNewPlayerHint(kHintBasicItems);
}

bool OnlineMenu::RequireDisplayName() {
  if (!m_menu.GetAccountDisplayName().empty()) return true;
  m_menu.Options().ShowChangeUserNamePopup("You need a name in order to play Online games.");
  return false;
}

std::string OnlineMenu::FormatWinRatio(int64_t wins, int64_t draws, int64_t losses) {
  return MenuFullscreen::WinRatioText(wins, draws, losses) + "\n";
}

int64_t OnlineMenu::ShownRating(const JsonValue& stats) {
  // An account without the statistic reads as 0 and is therefore shown as 100.
  return ShownRating(StatInt(stats, "multiplayer_rating", 0));
}

// 99 becomes 100, 100 stays 100 and 1520 stays 1520.
int64_t OnlineMenu::ShownRating(int64_t rating) { return rating > 99 ? rating : 100; }

// With ten ranks, 3 gives index 3 and 12 gives 9; -1 turns into a huge unsigned number and gives 9
// too. rankCount must be at least 1, since 0 - 1 would wrap around; EnterMultiplayerMenu tests for
// an empty list first.
size_t OnlineMenu::RankIndex(int64_t rank, size_t rankCount) {
  // Compared unsigned: a negative rank also gives the last one.
  const uint64_t index = static_cast<uint64_t>(rank);
  return index < rankCount ? static_cast<size_t>(index) : rankCount - 1;
}

void OnlineMenu::ShowDisplayName() {
  TextAreaBuffer name;
  const std::string& display = m_menu.GetAccountDisplayName();
  // The name is text a player chose, so it goes in as plain text and not through AppendString.
  name.AppendPlainUntrusted(display.data(), display.size());
  m_displayName->SetText(name.bytes);
}

void OnlineMenu::EnterMultiplayerMenu() {
  m_tavernButton->SetVisible(PGetDeviceType() == kDeviceTablet || g_clientApp->IsDevMode());
  m_menu.SetSubmenuTitle("submenu_multiplayer", "PLAY ONLINE");
  m_menu.m_backButton->EnterState("menu", false);
  m_menu.Options().UpdateGoldBoosterIndicator();
  m_menu.m_characterSheet.SetEquipmentMode(false, false);
  m_menu.m_characterSheet.SelectMode(0);

  const JsonValue& stats = m_menu.GetStats();
  const JsonValue& last = stats.get("ranked_last_result");
  const int64_t lastResult = last.type() == JsonValue::Type_Int ? last.asInt64() : -1;
  m_lastMatch->SetVisible(lastResult == 0 || lastResult == 1);
  m_lastMatchCaption->SetVisible(m_lastMatch->IsVisible());
  m_lastMatchCaption->SetText(lastResult == 0 ? "Last match lost" : "Last match won");
  if (lastResult == 0) {
    SetSpriteSlot(m_lastMatch, "online_last_match_defeat");
    SetSpriteSlot(m_statsClouds, "online_stats_clouds_defeat");
  } else {
    if (lastResult == 1) SetSpriteSlot(m_lastMatch, "online_last_match_victory");
    // The victory clouds also serve a player without a last result.
    SetSpriteSlot(m_statsClouds, "online_stats_clouds_victory");
  }
  m_rating->SetText(std::to_string(ShownRating(stats)).c_str());
  ShowDisplayName();

  const std::vector<RankInfo>& ranks = g_playMaterialDB.ranks;
  std::string title = "N/A";
  // Used with the title "N/A" when the play material has no ranks, so a badge is still chosen.
  size_t badge = 1;
  if (!ranks.empty()) {
    const size_t index = RankIndex(StatInt(stats, "multiplayer_rank", 0), ranks.size());
    title = ranks[index].title;
    // Badge slots count from 1 and the rank list from 0: index 0 shows "rank_badge_01", index 11
    // "rank_badge_12".
    badge = index + 1;
  }
  char badgeSlot[32];
  snprintf(badgeSlot, sizeof badgeSlot, "rank_badge_%02u", static_cast<unsigned>(badge));
  SetSpriteSlot(m_rankBadge, badgeSlot);
  TextAreaBuffer rank;
  AppendColour(rank, 255, 156, 0);
  rank.Append("Rank\n");
  AppendColour(rank, 187, 187, 187);
  rank.AppendString(title);
  rank.Append("\n");
  m_rankText->SetText(rank.bytes);

  TextAreaBuffer ratio;
  AppendColour(ratio, 255, 156, 0);
  ratio.Append("Win Ratio\n");
  AppendColour(ratio, 187, 187, 187);
  ratio.Append(FormatWinRatio(StatInt(stats, "ranked_wins", 0), StatInt(stats, "ranked_draws", 0),
                              StatInt(stats, "ranked_losses", 0))
                   .c_str());
  m_winRatio->SetText(ratio.bytes);

  TextAreaBuffer season;
  const JsonValue& current = m_menu.m_currentSeason;
  const std::string seasonName = current.get("name").stringValue();
  AppendColour(season, 255, 156, 0);
  season.AppendPlainUntrusted(seasonName.data(), seasonName.size());
  AppendColour(season, 187, 187, 187);
  season.Append(" ends on ");
  AppendColour(season, 255, 156, 0);
  // The format is given because the default one adds a line break and the time, which would split
  // this sentence.
  season.AppendString(FormatServerDate(current.get("endTS"), "%d %b %Y"));
  m_seasonInfo->SetText(season.bytes);

  const bool unranked = m_onlineMode != 0;
  m_unrankedButton->EnterState(unranked ? "active" : "inactive", false);
  m_rankedButton->EnterState(unranked ? "inactive" : "active", false);
  m_modeIndicator->EnterState(unranked ? "unranked" : "ranked", false);

  if (!m_menu.HasEmailAccount() && showNewPlayerHint) showNewPlayerHint(kHintCreateAccount);
}

void OnlineMenu::ShowMatchmakingLayer() {
  m_compassArrow->EnterState("rotate", false);
  m_progressText->SetVisible(true);
  m_cancelButton->SetVisible(true);
  // An error left from an earlier search would otherwise lie over the new one, and
  // BackOutOfMatchmaking would answer it before the Cancel button.
  m_errorBox.Hide();
  const std::vector<std::string>& tips = g_clientApp->GetTips();
  m_tipArea->SetVisible(!tips.empty());
  // With no tips there is no index to draw, so the random pick is skipped and the area stays
  // hidden.
  if (!tips.empty()) {
    TextAreaBuffer text;
    text.AppendCode(TextEscape_Style, 1);
    text.Append("Tip: ");
    text.AppendCode(TextEscape_ResetStyle);
    text.AppendString(tips[m_menu.GetEffectsRandom().Range(0, static_cast<int>(tips.size()))]);
    m_tipArea->SetText(text.bytes);
  }
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Main, false);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_NewPlayerHint, false);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Matchmaking, true);
}

// Checks and hints come before the session is made, so an early return leaves no state to undo.
// Afterwards the session belongs to the menu, through the pending pointer, until it fails, is
// cancelled or is handed over.
void OnlineMenu::StartOnlineGame() {
  if (m_menu.m_pendingOnlineSession) return;
  // An empty stack gives -1, which matches no case and ends in the logged default.
  const int32_t submenu = m_menu.m_submenuStack.empty() ? -1 : m_menu.m_submenuStack.back();
  PlayerConfig config;
  GameMode mode = GameMode_Ranked;
  switch (submenu) {
    case MenuScreen::Submenu_Multiplayer:
    case MenuScreen::Submenu_PrivateLobby:
      if (OfferBasicItemsHint()) return;
      // A private lobby has its own mode whatever the ranked or unranked choice is; that choice is
      // still saved below for the next Bind.
      mode = submenu == MenuScreen::Submenu_PrivateLobby
                 ? GameMode_PrivateLobby
                 : (m_onlineMode != 0 ? GameMode_Unranked : GameMode_Ranked);
      FillPlayerConfig(&config);
      g_app->SetPrefInt("last_multiplayer_mode", m_onlineMode);
      g_app->SavePrefs();
      break;
    case MenuScreen::Submenu_Arena:
      // The arena supplies its own loadout, so neither the menu's loadouts nor the basic-items
      // hint take part.
      m_menu.m_arena->FillArenaConfig(&config);
      mode = GameMode_Arena;
      break;
    case MenuScreen::Submenu_JoinLobby:
      // The basic-items hint's "Play Anyway" over the lobby list: the host
      // or join it stopped goes on.
      if (m_menu.m_lobby->ContinueHeldStart()) return;
      PLOG_ERROR("Invalid current menu screen %d.", submenu);
      return;
    default:
      PLOG_ERROR("Invalid current menu screen %d.", submenu);
      return;
  }
  NetworkGameSession* session = m_menu.MakeNetworkSession();
  // Set before init, so the failure path below has to clear it again or no later start would get
  // past the first test.
  m_menu.m_pendingOnlineSession = session;
  if (session->init(mode, config, g_clientApp->GetSessionToken(),
                    g_clientApp->GetMatchmakerAddress())) {
    ShowMatchmakingLayer();
    return;
  }
  // The popup takes its text from the session, so it has to come before the delete.
  m_menu.ShowErrorPopup(session->m_errorText.c_str());
  delete session;
  m_menu.m_pendingOnlineSession = nullptr;
}

void OnlineMenu::BackOutOfMatchmaking() {
  if (m_errorBox.IsVisible()) {
    DismissMatchmakingError();
  } else if (m_cancelButton->IsVisible()) {
    // Once the match is made CANCEL is gone, and so is Esc's way out.
    CancelPendingOnlineSession();
  }
}

// Only asks the session to stop. The object and the matchmaking layer stay until
// UpdatePendingSession sees State_Cancelled and cleans up.
void OnlineMenu::CancelPendingOnlineSession() {
  if (!m_menu.m_pendingOnlineSession) return;
  PLog("User requested us to cancel pending network session.");
  m_menu.m_pendingOnlineSession->cancel();
}

void OnlineMenu::ShowSessionError(NetworkGameSession* session) {
  LobbyMenu& lobby = *m_menu.m_lobby;
  const bool lobbyContext = (!m_menu.m_submenuStack.empty() &&
                             m_menu.m_submenuStack.back() == MenuScreen::Submenu_PrivateLobby) ||
                            lobby.IsJoining();
  if (lobbyContext) {
    m_menu.ShowErrorPopup(session->m_errorText.c_str());
    // Without a join in progress the lobby submenu must be on top here, and GoBack leaves it. The
    // test has to stand before SetJoining(false), which would change its answer.
    if (!lobby.IsJoining()) m_menu.GoBack();
    lobby.ResetLobbyReadyState();
    lobby.SetJoining(false);
    return;
  }
  TextAreaBuffer text;
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_Size, 48);
  // The message goes in as plain text, since it may carry words from outside the client.
  text.AppendPlainUntrusted(session->m_errorText.data(), session->m_errorText.size());
  text.Append("\n");
  m_errorBox.SetRichText(text);
  m_errorBox.SetSize(800, 200, false);
  m_errorBox.ShowAt({1024, 1200}, 0.0f, 0);
}

// Runs the session first and then reads its state, so a change is acted on in the same frame. The
// two endings return at once because the session is deleted there; the other states go on to the
// lobby countdown.
void OnlineMenu::UpdatePendingSession(float seconds) {
  NetworkGameSession* session = m_menu.m_pendingOnlineSession;
  if (!session) return;
  session->update(seconds);
  switch (session->state()) {
    case NetworkGameSession::State_WaitStart:
      // This also closes the way out through BackOutOfMatchmaking, which cancels only while the
      // button is visible.
      m_cancelButton->SetVisible(false);
      break;
    case NetworkGameSession::State_Lobby:
      m_menu.m_lobby->OnLobbyFrame();
      break;
    case NetworkGameSession::State_Playing:
    case NetworkGameSession::State_ReplayingReconnect: {
      EntityState* state = m_compassArrow->GetCurrentState();
      // This case is met again in later frames. Entering "stop" only from "rotate" keeps the
      // stopping animation from starting over.
      if (state && state->GetName() == "rotate") {
        PLog(
            "Network game session started, stopping progress animation and loading game "
            "screen.");
        m_compassArrow->EnterState("stop", false);
      }
      break;
    }
    case NetworkGameSession::State_Error:
    case NetworkGameSession::State_LobbyLost:
      PLog(
          "Network game session returned error before the game started. Showing error dialog, "
          "message from session is: '%s'.",
          session->m_errorText.c_str());
      // Has to precede the delete, because it reads the session's error text. Outside a lobby the
      // matchmaking layer stays up with the error box, and DismissMatchmakingError brings the main
      // layer back.
      ShowSessionError(session);
      delete session;
      m_menu.m_pendingOnlineSession = nullptr;
      m_compassArrow->EnterState("stop", false);
      m_progressText->SetVisible(false);
      m_cancelButton->SetVisible(false);
      if ((g_clientApp->GetEnvFlags() & CorvelineApp::EnvFlag_NoAutoUpdate) == 0) {
        PLog("Starting update check due to network game session error.");
        // The earlier result is dropped first, so the update dialog reacts to the check started
        // here.
        g_app->ResetUpdateCheckResult();
        g_app->StartUpdateCheck();
      }
      return;
    case NetworkGameSession::State_Cancelled:
      PLog("Network game session canceled.");
      m_compassArrow->EnterState("idle", false);
      // A cancelled search shows no error to dismiss, so the layers are swapped back right here.
      m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Main, true);
      m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Matchmaking, false);
      delete session;
      m_menu.m_pendingOnlineSession = nullptr;
      return;
    default:
      break;
  }
  m_menu.m_lobby->RunCountdown(seconds);
}

void OnlineMenu::DismissMatchmakingError() {
  // A new search started under the old error: the box goes, the search stays.
  if (m_menu.m_pendingOnlineSession) {
    PLOG_ERROR("Matchmaking error dismissed while a session is pending; keeping the session.");
    m_errorBox.Hide();
    return;
  }
  m_compassArrow->EnterState("idle", false);
  m_errorBox.Hide();
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Main, true);
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Matchmaking, false);
}

void OnlineMenu::FadeOutForDuel() {
  m_menu.SetLayerEnabled(MenuScreen::SceneLayer_Fader, true);
  m_menu.m_fader->EnterState("fade_out", false);
}

// A repeated call finds no pending session and does nothing, so one match starts one duel.
void OnlineMenu::HandOverToDuel() {
  NetworkGameSession* session = m_menu.m_pendingOnlineSession;
  if (!session) return;
  FadeOutForDuel();
  // From here the application owns the session.
  m_menu.m_pendingOnlineSession = nullptr;
  g_clientApp->StartGame(session);
}
