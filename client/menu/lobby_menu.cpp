/*
 * Runs custom games from finding or hosting a lobby up to the start of the match. The join menu
 * fetches a page of lobbies, keeps it with its time and shows it in rows; a chosen row leads to
 * Join, through the password popup if it is locked, and hosting leads to Create. Both put a new
 * session into the menu's m_pendingOnlineSession, which the lobby methods share; a failed create,
 * join or ready call deletes it. UpdateLobbyScreen redraws from the session's lobby info and
 * drives the countdown. Bind must run first, as the other methods rely on its widgets.
 */
#include "client/menu/lobby_menu.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/app/chat_widget.h"
#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/menu/menu_screen.h"
#include "client/menu/online_menu.h"
#include "client/sessions/network_game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/deck.h"
#include "game/item.h"
#include "game/play_material_db.h"
#include "game/player_config.h"

namespace {

// Text from the server or the other player, as plain characters.
void SetPlainText(TextArea* area, const std::string& text) {
  TextAreaBuffer buffer;
  buffer.AppendPlainUntrusted(text.data(), text.size());
  area->SetText(buffer.bytes);
}

// An entity without a current state counts as not being in the named one.
bool InState(Entity* entity, const char* name) {
  EntityState* state = entity->GetCurrentState();
  return state && state->GetName() == name;
}

// The first `count` characters (not bytes) of UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t end = 0;
  // Each pass takes one lead byte and then its continuation bytes, those of the form 10xxxxxx, so
  // a character is never cut in half. For "Zoë!" and a count of 3, end goes 1, 2, 4, and the four
  // bytes of "Zoë" are returned. Text shorter than the count comes back whole.
  for (size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

// Finds the widgets of both screens once, at start. The dotted names passed along tell which one
// is meant if a required child is missing.
void LobbyMenu::Bind() {
  Entity* join = m_menu.m_joinLobbyRoot;
  RequireBound(join != nullptr, "m_joinLobbyScreen.root");
  Entity* frame = RequireChild<Entity>(join, "frame", "m_joinLobbyScreen.panel");
  Entity* titleRow = RequireChild<Entity>(frame, "title_row", "m_joinLobbyScreen.titleRow");
  m_cogs = RequireChild<Entity>(frame, "cogs", "m_joinLobbyScreen.cogs");
  m_searchField =
      RequireChild<InputField>(titleRow, "search_field", "m_joinLobbyScreen.searchField");
  m_searchButton =
      RequireChild<Button>(titleRow, "search_button", "m_joinLobbyScreen.searchButton");
  m_panelText = RequireChild<TextArea>(frame, "panel_text", "m_joinLobbyScreen.panelText");
  m_createButton = RequireChild<Entity>(frame, "create_button", "m_joinLobbyScreen.createButton");
  m_joinButton = RequireChild<Button>(frame, "join_button", "m_joinLobbyScreen.joinButton");
  // Nothing is selected yet; ShowLobbyList enables the button once a lobby is.
  m_joinButton->SetEnabled(false);
  for (int i = 0; i < kRows; ++i) {
    const std::string name = "gamerow_" + std::to_string(i);
    Row& row = m_rows[i];
    row.root = RequireChild<Entity>(frame, name.c_str(), "m_joinLobbyScreen.rows[i]");
    row.name =
        RequireChild<TextArea>(row.root, "display_name_label", "m_joinLobbyScreen.rows[i].name");
    row.lockedIcon =
        RequireChild<Entity>(row.root, "locked_icon", "m_joinLobbyScreen.rows[i].lockedIcon");
    row.badge = RequireChild<Entity>(row.root, "rank_badge", "m_joinLobbyScreen.rows[i].badge");
  }
  m_passwordPopup =
      RequireChild<Entity>(join, "password_popup", "m_joinLobbyScreen.passwordPopup.root");
  // The result is not kept: the call only makes sure that the popup has its background.
  RequireChild<Entity>(m_passwordPopup, "bg", "m_joinLobbyScreen.passwordPopup.bgr");
  Entity* container = RequireChild<Entity>(m_passwordPopup, "container", "passwordPopup.container");
  m_popupName =
      RequireChild<TextArea>(container, "name_text", "m_joinLobbyScreen.passwordPopup.name");
  m_popupHint =
      RequireChild<TextArea>(container, "password_title", "m_joinLobbyScreen.passwordPopup.hint");
  m_passwordField = RequireChild<InputField>(container, "password_field",
                                             "m_joinLobbyScreen.passwordPopup.inputField");
  m_requiredText =
      RequireChild<Entity>(container, "hint", "m_joinLobbyScreen.passwordPopup.requiredText");
  m_popupButton =
      RequireChild<Entity>(container, "button", "m_joinLobbyScreen.passwordPopup.button");
  m_passwordPopup->SetVisible(false);

  Entity* lobby = m_menu.m_privateLobbyRoot;
  RequireBound(lobby != nullptr, "m_lobbyScreen.root");
  m_otherSheet = RequireChild<Entity>(lobby, "other_player_sheet", "m_lobbyScreen.otherSheet");
  CharacterSheet::BindSheet(m_opponentSheet, m_otherSheet);
  // Checked here because ShowOpponent writes to the hero name without a null test.
  RequireBound(m_opponentSheet.heroName != nullptr, "m_lobbyScreen.otherSheet.heroName");
  m_otherReady = RequireChild<Entity>(m_otherSheet, "ready", "m_lobbyScreen.otherSheet.ready");
  // The opponent's hero is theirs to choose: the name stays, the arrows go.
  for (Entity* arrow : m_opponentSheet.classSelectorArrows) arrow->SetVisible(false);
  m_opponentName = RequireChild<TextArea>(lobby, "waiting_text", "m_lobbyScreen.opponnentName");
  m_timerText = RequireChild<TextArea>(lobby, "start_timer", "m_lobbyScreen.timerText");
  m_timerSound = RequireChild<Entity>(lobby, "turn_expiring_sound", "m_lobbyScreen.timerSound");
  m_chatWidget = RequireChild<ChatWidget>(lobby, "chat_widget", "m_lobbyScreen.chatWidget");
  // The lobby's own READY, beside LEAVE (the sheet's customize button is
  // not shown in the lobby).
  m_readyButton = RequireChild<Button>(lobby, "ready_button", "m_lobbyScreen.readyButton");
  Entity* sheet = m_menu.m_playerSheetRoot;
  // Without a sheet that carries one, the lobby screen's own ready mark.
  m_ownReady = sheet ? sheet->FindChild("ready") : nullptr;
  if (!m_ownReady) m_ownReady = RequireChild<Entity>(lobby, "own_ready", "m_lobbyScreen.ownReady");
  // Without a player sheet there are no arrows to look up, and either lookup may also find
  // nothing. SetClassArrows therefore skips null entries.
  if (sheet) {
    m_classArrows[0] = sheet->FindChild("character_sheet_class_selector.class_prev_button");
    m_classArrows[1] = sheet->FindChild("character_sheet_class_selector.class_next_button");
  }
  // The description gives the dock's height; its x follows the window's
  // left edge (DockChat).
  m_chatDockY = m_chatWidget->GetPosition().y;
  // Comes after the height is read, because docking overwrites the widget's position.
  DockChat(0.0f);
}

// ---- The join-lobby submenu -------------------------------------------------

void LobbyMenu::EnterJoinLobbyMenu() {
  // Also serves as the periodic refresh, so each refresh drops the selected row along with the old
  // list. Setting m_listTime to 0 marks the list as absent, which makes RequestLobbyList ask the
  // server and not show the kept list.
  m_menu.SetSubmenuTitle("submenu_custom_game", "CUSTOM GAMES");
  m_menu.m_backButton->EnterState("lobby", false);
  m_lobbyList.clear();
  m_selectedLobby.reset();
  m_listTime = 0;
  m_selectedRow = -1;
  for (Row& row : m_rows) row.root->SetVisible(false);
  // Reset before the request, so that UpdateJoinLobbyMenu waits a full interval and does not start
  // over on each frame while the reply is pending.
  m_listRefresh = kListRefreshSeconds;
  RequestLobbyList();
}

void LobbyMenu::UpdateJoinLobbyMenu(float seconds) {
  m_listRefresh -= seconds;
  if (m_listRefresh <= 0.0f) {
    PLog("refresh lobby list");
    EnterJoinLobbyMenu();
  }
}

// Refused entries are logged and the record that was read replaces the whole list. The time given
// here is what later decides whether the list is still fresh.
void LobbyMenu::SetLobbyList(const JsonValue& list, uint64_t time) {
  ReplyRead<std::vector<LobbyEntry>> read = ReadLobbyList(list);
  LogRefusals(read.refusals);
  m_lobbyList = std::move(*read.record);
  m_listTime = time;
}

// Shows the kept list while it is fresh and asks the server otherwise. ShowLobbyList calls back
// here when the list is too old. The two cannot loop: a list that has aged past the limit there
// fails the same test here, and the request goes out.
void LobbyMenu::RequestLobbyList() {
  if (m_menu.IsLayerEnabled(MenuScreen::SceneLayer_Connection)) return;
  if (m_listTime != 0 && PGetTimeSince(m_listTime) <= kListMaxAgeSeconds) {
    ShowLobbyList();
    return;
  }
  m_panelText->SetVisible(false);
  m_cogs->SetVisible(true);
  // Off until LobbyListReqFinished, which turns it on again before looking at the result, so a
  // failed request does not leave the search locked.
  m_searchButton->SetEnabled(false);
  PLog("[MenuScreen] get lobby list");
  JsonValue body(JsonValue::Type_Object);
  body.member("session").setString(g_clientApp->GetSessionToken());
  body.member("offset").setInt64(0);
  // Only one page is asked for, as many lobbies as there are rows; the search field narrows it
  // down on the server.
  body.member("count").setInt64(kRows);
  body.member("filter").setString(m_searchField->GetText());
  m_menu.BeginLobbyTransaction("getLobbyList", body,
                               [this](JsonValue& reply) { LobbyListReqFinished(reply); });
}

void LobbyMenu::LobbyListReqFinished(JsonValue& reply) {
  m_searchButton->SetEnabled(true);
  if (!m_menu.EndLobbyTransaction(reply)) return;
  const std::string status = reply.get("status").stringValue();
  PLog("Get lobby list request finished, status: '%s'.", status.c_str());
  if (status != "success") {
    m_menu.ShowErrorPopup("Invalid reply from server, please try again after a short while.");
    return;
  }
  // No list is shown as an empty one.
  SetLobbyList(reply.get("lobbyList"), PGetTimeNs());
  m_cogs->SetVisible(false);
  m_listRefresh = kListRefreshSeconds;
  ShowLobbyList();
}

void LobbyMenu::ShowLobbyList() {
  if (m_listTime == 0 || PGetTimeSince(m_listTime) > kListMaxAgeSeconds) {
    RequestLobbyList();
    return;
  }
  // Capped at the number of rows, whatever the server sent. With 3 entries, rows 0 to 2 are filled
  // and the loop further down hides the rest, which may still hold an earlier list.
  const size_t n = std::min<size_t>(m_lobbyList.size(), kRows);
  m_panelText->SetVisible(n == 0);
  if (n == 0) {
    // An empty list means something different with a search text, where there may be lobbies that
    // do not match it.
    m_panelText->SetText(m_searchField->GetText().empty() ? "Click on Host\nto create a game."
                                                          : "No matches found.");
  }
  for (size_t i = 0; i < n; ++i) {
    const LobbyEntry& entry = m_lobbyList[i];
    Row& row = m_rows[i];
    SetPlainText(row.name, entry.name);
    row.lockedIcon->SetVisible(entry.hasPassword);
    row.lobbyId = entry.lobbyId;
    // Set again on each showing, so the highlight stays on the selected row when the list is
    // redrawn.
    row.root->EnterState(static_cast<int>(i) == m_selectedRow ? "selected" : "idle", false);
    row.root->SetVisible(true);
  }
  for (size_t i = n; i < kRows; ++i) m_rows[i].root->SetVisible(false);
  m_joinButton->SetEnabled(m_selectedLobby.has_value());
}

void LobbyMenu::SelectLobbyRow(const char* sender) {
  // "<screen>_<frame>_gamerow_<n>": the sender path with its dots as "_".
  std::vector<std::string> parts;
  std::string part;
  for (const char* c = sender; *c; ++c) {
    if (*c == '_') {
      parts.push_back(part);
      part.clear();
    } else {
      part += *c;
    }
  }
  // The last part has no "_" after it, so it is added once the loop ends. "menu_frame_gamerow_3"
  // gives four parts, the last one being the row number 3.
  parts.push_back(part);
  if (parts.size() != 4) PFailedCheck("splitSize == 4", __FILE__, __LINE__);
  const int row = atoi(parts[3].c_str());
  if (row < 0 || row >= kRows) return;
  // A second click on the same row changes nothing here, so its animation does not start again.
  if (row != m_selectedRow) {
    if (m_selectedRow >= 0) m_rows[m_selectedRow].root->EnterState("deselect", false);
    m_rows[row].root->EnterState("selected", false);
    m_selectedRow = row;
    m_selectedLobby.reset();
    // Keeps a copy of the entry, not an index, so the selection does not depend on the list
    // staying in place. A row beyond the list leaves no lobby selected, and ShowLobbyList then
    // disables the join button.
    if (static_cast<size_t>(row) < m_lobbyList.size()) m_selectedLobby = m_lobbyList[row];
  }
  ShowLobbyList();
}

// One popup serves hosting and joining. The button and the Enter key of the field send the same
// message, so both ways of confirming lead to the same action.
void LobbyMenu::ShowLobbyPasswordPopup(bool create) {
  m_passwordPopup->SetVisible(true);
  m_requiredText->SetVisible(create);
  m_menu.SetFocus(m_passwordField);
  auto* button = dynamic_cast<Button*>(m_popupButton);
  const char* message = create ? "create_game" : "join_game";
  if (create) {
    SetPlainText(m_popupName, m_menu.GetAccountDisplayName() + "'s game");
    m_popupHint->SetText("Set Password:");
  } else {
    // The target is copied when the popup opens. A list refresh clears m_selectedLobby, and
    // without the copy it would take the lobby away while the player is typing the password.
    m_joinTarget = m_selectedLobby;
    SetPlainText(m_popupName, m_joinTarget ? m_joinTarget->name : std::string());
    m_popupHint->SetText("Enter Password:");
  }
  if (button) {
    button->SetMessage("SCENE", message, "");
    button->SetText(create ? "Done" : "Join");
  }
  m_passwordField->SetExecuteMessage(message);
}

void LobbyMenu::CloseLobbyPasswordPopup() {
  m_passwordPopup->SetVisible(false);
  // Emptied so that a password typed for one lobby is not passed on with the next create or join.
  m_passwordField->SetText("");
  m_menu.ClearFocus();
}

void LobbyMenu::OpenJoinPopup() {
  if (m_selectedLobby && m_selectedLobby->hasPassword) {
    ShowLobbyPasswordPopup(false);
    return;
  }
  m_joinTarget = m_selectedLobby;
  // JoinLobby reads the password field, so it has to run before the popup is closed and the field
  // emptied.
  JoinLobby();
  CloseLobbyPasswordPopup();
}

void LobbyMenu::CreateLobby() {
  if (m_menu.m_pendingOnlineSession) return;
  if (m_menu.m_online->OfferBasicItemsHint()) {
    // The hint interrupts the start, so its password is kept here for ContinueHeldStart; the field
    // may be emptied in the meantime.
    m_heldStart = HeldStart{true, m_passwordField->GetText(), {}};
    return;
  }
  Create(m_passwordField->GetText());
}

void LobbyMenu::JoinLobby() {
  if (m_menu.m_pendingOnlineSession) return;
  if (!m_joinTarget) {
    PLog("Join game: no lobby is selected.");
    return;
  }
  if (m_menu.m_online->OfferBasicItemsHint()) {
    // The lobby is copied too, so a later change of m_joinTarget does not redirect the held join.
    m_heldStart = HeldStart{false, m_passwordField->GetText(), *m_joinTarget};
    return;
  }
  Join(*m_joinTarget, m_passwordField->GetText());
}

// Carries on with a create or join that the hint had stopped. Returns true whenever one was held,
// even if a session that exists by now keeps it from starting, and false if there was none.
bool LobbyMenu::ContinueHeldStart() {
  if (!m_heldStart) return false;
  const HeldStart held = std::move(*m_heldStart);
  // Cleared before starting, so a held start runs once at most.
  m_heldStart.reset();
  if (m_menu.m_pendingOnlineSession) return true;
  if (held.create) {
    Create(held.password);
  } else {
    Join(held.lobby, held.password);
  }
  return true;
}

void LobbyMenu::Create(const std::string& password) {
  PlayerConfig config;
  m_menu.m_online->FillPlayerConfig(&config);
  NetworkGameSession* session = m_menu.MakeNetworkSession();
  m_menu.m_pendingOnlineSession = session;
  // The limit counts characters, so a name with accents may take more bytes than kLobbyNameLength.
  const std::string name = FirstCharacters(m_menu.GetAccountDisplayName(), kLobbyNameLength);
  if (session->createLobby(name, password, config, g_clientApp->GetSessionToken(),
                           g_clientApp->GetMatchmakerAddress())) {
    // The host enters the lobby screen at once, while a joining player waits for OnLobbyFrame.
    m_menu.PushSubmenu(MenuScreen::Submenu_PrivateLobby);
    return;
  }
  // The error text belongs to the session, so it is shown before the session is deleted. Clearing
  // the pointer afterwards lets a new create or join begin, since both refuse while one is
  // pending.
  m_menu.ShowErrorPopup(session->m_errorText.c_str());
  delete session;
  m_menu.m_pendingOnlineSession = nullptr;
}

void LobbyMenu::Join(const LobbyEntry& lobby, const std::string& password) {
  // Set only once the join goes out: a join the hint stopped is no join in
  // flight, and a later matchmaking error is no lobby error.
  m_lobbyJoining = true;
  PlayerConfig config;
  m_menu.m_online->FillPlayerConfig(&config);
  g_app->SavePrefs();
  NetworkGameSession* session = m_menu.MakeNetworkSession();
  m_menu.m_pendingOnlineSession = session;
  if (session->joinLobby(lobby.lobbyId, password, m_menu.GetAccountDisplayName(), config,
                         g_clientApp->GetSessionToken(), g_clientApp->GetMatchmakerAddress())) {
    return;
  }
  m_lobbyJoining = false;
  m_menu.ShowErrorPopup(session->m_errorText.c_str());
  delete session;
  m_menu.m_pendingOnlineSession = nullptr;
}

// ---- The private lobby submenu -------------------------------------------

void LobbyMenu::OnLobbyFrame() {
  if (m_lobbyJoining) {
    m_menu.PushSubmenu(MenuScreen::Submenu_PrivateLobby);
    m_lobbyJoining = false;
  } else {
    UpdateLobbyScreen();
  }
}

// Takes the elapsed seconds off and lets UpdateLobbyScreen show the rest or start the game, so the
// end of the countdown is handled in one place.
void LobbyMenu::RunCountdown(float seconds) {
  if (!m_countdownActive || !m_menu.m_pendingOnlineSession) return;
  m_countdown -= seconds;
  UpdateLobbyScreen();
}

void LobbyMenu::StopCountdown() {
  m_countdownActive = false;
  m_countdown = kCountdownStart;
  m_timerSound->EnterState("idle", false);
}

// Arrows that are buttons are switched on or off, others enter the state if they have it. For
// "disabled" a button is turned off; with another name, such as "idle", it is turned on.
void LobbyMenu::SetClassArrows(const char* state) {
  for (Entity* arrow : m_classArrows) {
    // A ready player keeps the loadout the other one has seen.
    if (auto* button = dynamic_cast<Button*>(arrow)) {
      button->SetEnabled(strcmp(state, "disabled") != 0);
    } else if (arrow && arrow->FindState(state)) {
      arrow->EnterState(state, false);
    }
  }
}

// A loadout that cannot be read leaves the hero as it was constructed; an empty hero id is never
// looked up. The name is shown in either case, as plain text.
void LobbyMenu::ShowOpponent(const std::string& configText, const std::string& name) {
  PlayerConfig config;
  HeroConfig hero;
  if (config.loadFromString(configText)) hero.FromPlayerConfig(config);
  // Only a hero of the play material is shown; anything else is an empty
  // sheet, and nothing is looked up by the text's names.
  const Deck* deck = hero.heroId.empty() ? nullptr : g_playMaterialDB.findHero(hero.heroId);
  const bool shown = deck != nullptr && !CharacterSheet::PortraitFileName(hero.heroId, 0).empty();
  if (shown) {
    // The loadout text carries no levels: the perk shows at the player's own
    // level of it, as on the player's sheet.
    m_menu.GetCharacterSheet().ShowHeroOnSheet(m_opponentSheet, hero, -1);
    CharacterSheet::SetSheetEquipmentMode(m_opponentSheet, false, false);
  } else {
    m_opponentSheet.heroName->SetText("");
  }
  m_opponentSheet.portraitRoot->SetVisible(shown);
  m_opponentSheet.equipmentGrp->SetVisible(shown);
  SetPlainText(m_opponentName, name);
}

void LobbyMenu::UpdateLobbyScreen() {
  NetworkGameSession* session = m_menu.m_pendingOnlineSession;
  if (!session) return;
  LobbyInfo& lobby = session->lobbyInfo();
  // The index is used on two-element arrays, so a value above 1 is treated as 0. The other player
  // is then 1 - local: 1 for 0, and 0 for 1.
  const uint32_t local = lobby.localIndex > 1 ? 0 : lobby.localIndex;
  const uint32_t other = 1 - local;
  if (!lobby.playerConfigs[other].empty()) {
    m_otherSheet->SetVisible(true);
    ShowOpponent(lobby.playerConfigs[other], lobby.playerNames[other]);
  } else {
    m_opponentSheet.portraitRoot->SetVisible(false);
    m_opponentSheet.equipmentGrp->SetVisible(false);
    m_opponentName->SetText("Waiting for opponent\n. . .");
    // An empty frame would read as a player without a hero.
    m_otherSheet->SetVisible(false);
    // The opponent may leave while the timer runs, and a game must not start against an empty
    // seat.
    if (m_countdownActive) StopCountdown();
    m_timerSound->EnterState("idle", false);
  }
  m_otherReady->SetVisible(lobby.ready[other]);
  if (m_ownReady) m_ownReady->SetVisible(lobby.ready[local]);
  const bool localReady = lobby.ready[local];
  // The button should be enabled exactly when the player is not ready, so equal values mean it is
  // out of step: ready and still enabled, or not ready and still disabled. Only then are button
  // and arrows changed, not on each redraw.
  if (m_readyButton && m_readyButton->IsEnabled() == localReady) {
    SetClassArrows(localReady ? "disabled" : "idle");
    m_readyButton->SetEnabled(!localReady);
  }
  if (lobby.ready[0] && lobby.ready[1]) {
    // The time is set only when the countdown begins. This method runs again for each step of it,
    // and setting it each time would keep it from ever reaching zero.
    if (!m_countdownActive) {
      m_countdown = kCountdownStart;
      if (!InState(m_timerSound, "play")) m_timerSound->EnterState("play", false);
    }
    m_countdownActive = true;
  } else {
    // One player taking back the ready mark ends the countdown, and the next one starts from the
    // full time.
    StopCountdown();
  }
  m_timerText->SetVisible(m_countdownActive);
  if (m_countdownActive) {
    // Rounded so that a started second counts in full: 4.3 shows 5 and 0.2 shows 1. An exact 3.0
    // shows 4.
    m_timerText->SetText(std::to_string(static_cast<int>(std::floor(m_countdown)) + 1).c_str());
    if (m_countdown <= 0.0f) {
      // Stopped before the game is started, so that RunCountdown does not count on below zero.
      StopCountdown();
      m_timerText->SetVisible(false);
      StartPrivateLobbyGame();
      return;
    }
  }
  m_chatWidget->SetMessages(lobby);
}

// Sends the ready mark together with the current loadout. On failure the session is deleted, so
// callers must not touch it or its lobby info after this call.
void LobbyMenu::SetLobbyReady(bool ready) {
  NetworkGameSession* session = m_menu.m_pendingOnlineSession;
  if (!session) return;
  PlayerConfig config;
  m_menu.m_online->FillPlayerConfig(&config);
  g_app->SavePrefs();
  if (session->setLobbyReady(ready, session->lobbyInfo().lobbyId, config,
                             g_clientApp->GetSessionToken(), g_clientApp->GetMatchmakerAddress())) {
    return;
  }
  m_menu.ShowErrorPopup(session->m_errorText.c_str());
  delete session;
  m_menu.m_pendingOnlineSession = nullptr;
}

void LobbyMenu::ResendLoadout() {
  NetworkGameSession* session = m_menu.m_pendingOnlineSession;
  if (!session) return;
  const LobbyInfo& lobby = session->lobbyInfo();
  // Repeats the current ready mark, so a changed loadout reaches the other player without changing
  // who is ready.
  SetLobbyReady(lobby.ready[lobby.localIndex > 1 ? 0 : lobby.localIndex]);
}

void LobbyMenu::ToggleReady() {
  PLog("Private game, ready button pressed");
  NetworkGameSession* session = m_menu.m_pendingOnlineSession;
  if (!session) return;
  const LobbyInfo& lobby = session->lobbyInfo();
  SetLobbyReady(!lobby.ready[lobby.localIndex > 1 ? 0 : lobby.localIndex]);
}

void LobbyMenu::ResetLobbyReadyState() {
  m_otherReady->SetVisible(false);
  if (m_ownReady) m_ownReady->SetVisible(false);
  if (m_readyButton) m_readyButton->SetEnabled(true);
  SetClassArrows("idle");
}

// Starts with the loadout as it is at this moment. The session stays pending and the matchmaking
// layer takes over from the lobby screen.
void LobbyMenu::StartPrivateLobbyGame() {
  NetworkGameSession* session = m_menu.m_pendingOnlineSession;
  if (!session) return;
  PlayerConfig config;
  m_menu.m_online->FillPlayerConfig(&config);
  session->startPrivateGame(config, g_clientApp->GetSessionToken(),
                            g_clientApp->GetMatchmakerAddress());
  m_menu.m_online->ShowMatchmakingLayer();
}

void LobbyMenu::SendChatMessage() {
  NetworkGameSession* session = m_menu.m_pendingOnlineSession;
  const std::string text = m_chatWidget->GetInputText();
  if (text.empty() || !session) return;
  LobbyInfo& lobby = session->lobbyInfo();
  if (lobby.playerConfigs[1].empty()) {
    // Alone the line cannot go anywhere: it stays in the field to send once
    // someone joins, and the hint is said once, not once per Enter.
    static const char kAlone[] =
        "Nobody else is in the lobby yet: send it once someone joins.";
    // Tests whether the last chat line is already this hint, so that repeated Enters do not stack
    // it up. The test for an empty chat comes first because back() needs an element, and rfind at
    // position 0 compares only the start of the line.
    if (lobby.chat.empty() || lobby.chat.back().sender != ChatMessage::kSystemSender ||
        lobby.chat.back().text.rfind(kAlone, 0) != 0) {
      lobby.AddSystemMessage(kAlone);
    }
  } else if (session->sendLobbyChat(lobby, text, g_clientApp->GetMatchmakerAddress())) {
    // Cleared only after a successful send; if it fails, the text stays in the field for another
    // try.
    m_chatWidget->ClearInput();
  } else {
    lobby.AddSystemMessage("Could not reach the server, try again.");
  }
  m_chatWidget->SetMessages(lobby);
}

// Tells the server, then gives up the session even if that call failed, so the player is not held
// in a lobby that cannot be reached. While a transaction is in flight the request to leave is
// ignored.
void LobbyMenu::LeaveLobby() {
  if (m_menu.IsTransactionInFlight()) return;
  if (NetworkGameSession* session = m_menu.m_pendingOnlineSession) {
    if (!session->cancelLobby(session->lobbyInfo().lobbyId, g_clientApp->GetSessionToken(),
                              g_clientApp->GetMatchmakerAddress())) {
      m_menu.ShowErrorPopup(session->m_errorText.c_str());
    }
    delete session;
    m_menu.m_pendingOnlineSession = nullptr;
    StopCountdown();
  }
  ResetLobbyReadyState();
  // The next lobby opens with its chat closed and the sheet in place.
  if (m_chatWidget->IsShown()) {
    m_chatWidget->Show(false, false);
    m_chatWidget->SetInputFocus(false);
  }
  // An open chat had hidden the sheet, which other screens of the menu also use.
  ShowOwnSheet(true);
  m_menu.GoBack();
}

void LobbyMenu::DockChat(float left) {
  if (m_chatWidget) m_chatWidget->SetDockPosition({left, m_chatDockY});
}

// Closes one panel per call, the password popup before the chat, and returns true if it closed
// something. False tells the caller that no panel was open here.
bool LobbyMenu::CloseOpenPanel() {
  if (m_passwordPopup->IsVisible()) {
    CloseLobbyPasswordPopup();
    return true;
  }
  // The chat counts only while the lobby is the top submenu; the stack is tested for emptiness
  // first because back() needs an element.
  const bool inLobby = !m_menu.m_submenuStack.empty() &&
                       m_menu.m_submenuStack.back() == MenuScreen::Submenu_PrivateLobby;
  if (inLobby && m_chatWidget->IsShown()) {
    ToggleChat();
    return true;
  }
  return false;
}

// Opening leaves the sheet alone for now; ChatShown hides it later.
void LobbyMenu::ToggleChat() {
  const bool show = !m_chatWidget->IsShown();
  m_chatWidget->Show(show, true);
  // The sheet is back before the panel starts to slide off it.
  if (!show) ShowOwnSheet(true);
}

// Asks the widget again before hiding the sheet: if the chat was toggled shut in the meantime,
// ToggleChat has already brought the sheet back, and hiding it here would leave neither of them on
// screen.
void LobbyMenu::ChatShown(bool shown) {
  m_chatWidget->SetInputFocus(shown);
  // The panel is narrower and shorter than the sheet it docks over and the
  // sheet's texts draw on top of it: once the panel is in, the sheet goes,
  // so that no pieces of it show beside or through the chat.
  if (shown && m_chatWidget->IsShown()) ShowOwnSheet(false);
}

void LobbyMenu::ShowOwnSheet(bool shown) {
  // Without a player sheet there is nothing to show or hide, so the call does nothing.
  if (Entity* sheet = m_menu.m_playerSheetRoot) sheet->SetVisible(shown);
}
