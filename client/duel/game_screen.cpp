// The duel screen's construction, loading, player set-up and layout.
#include "client/duel/game_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "client/duel/table_layout.h"
#include "client/sessions/game_session.h"
#include "client/sessions/tutorial_game_session.h"
#include "engine/entity/animation_curve.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_processes.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/scroll_bar.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/deck.h"
#include "game/play_material_db.h"

namespace {


// The description data is trusted: a missing part stops the program with
// the name of what the code wanted.
void CheckBound(const void* entity, const char* what) {
  // The pointer is taken as const void*, so a caller can test many parts in one go by passing this
  // when they are all found and nullptr when one is not. The file and line reported are those of
  // this helper, so the text in what is the caller's sole clue to the missing part.
  if (!entity) PFailedCheck(what, __FILE__, __LINE__);
}

// Builds entity names such as "buffer_card_2". snprintf cuts at 63 characters plus the terminator,
// so a longer name would come back shortened and then fail to match in FindChild; keep the
// patterns short.
std::string Format(const char* format, unsigned value) {
  char name[64];
  snprintf(name, sizeof(name), format, value);
  return name;
}

std::string Format(const char* format, unsigned a, unsigned b) {
  char name[64];
  snprintf(name, sizeof(name), format, a, b);
  return name;
}

Vector2 Position2D(const Entity* entity) {
  return {entity->GetPosition().x, entity->GetPosition().y};
}

// Replaces x and y and writes the current z back, so moving an entity this way leaves its depth as
// it was.
void SetPosition2D(Entity* entity, const Vector2& position) {
  entity->SetPosition({position.x, position.y, entity->GetPosition().z});
}

// The value of a vector2 user channel of the description, or the entity's
// own position when it has none.
Vector2 ChannelVector2(Entity* entity, const char* name) {
  // The channel's value is an untyped pointer, so the type has to be checked before the cast below
  // reads it as a Vector2.
  AnimationChannel channel = entity->FindChannel(name);
  if (channel.IsValid() && channel.type == ChannelType_Vector2) {
    return *static_cast<const Vector2*>(channel.value);
  }
  return Position2D(entity);
}

// The item id is empty or exactly "none" for an empty slot.
bool IsEmptyId(const std::string& id) { return id.empty() || id == "none"; }

}  // namespace

GameScreen::GameScreen(GameSession* session)
    : GameScreen(session, "client.pak", "game_screen.xml") {}

// The screen takes ownership of the session, which the destructor deletes, so the caller must not
// delete it too. The store is created in the initializer list, ahead of StartLoading, because
// BindEntities calls m_store->Init while the description loads.
GameScreen::GameScreen(GameSession* session, const char* packageName, const char* description)
    : m_session(session), m_store(std::make_unique<Store>(this)) {
  m_emoteRandom.SeedRandom();
  const bool ok = StartLoading(packageName, description);
  PCHECK(ok);
}

// Gives back the atlas references that loading keeps. The null tests matter because loading can
// stop early: InitPlayer returns before it fetches a cards atlas when the hero is unknown.
GameScreen::~GameScreen() {
  if (m_itemsAtlas) m_itemsAtlas->Release();
  for (PlayerArea& player : m_players) {
    if (player.cardsAtlas) player.cardsAtlas->Release();
    player.cardsAtlas = nullptr;
  }
  delete m_session;
  m_session = nullptr;
}

// ---- Small helpers ---------------------------------------------------------

Entity* GameScreen::LayerRoot(uint32_t layer) {
  // An index past the last layer gives nullptr instead of reading outside the layer list.
  // IsLayerOn and SetLayerOn use the same guard, so an unknown layer counts as off and switching
  // it does nothing.
  Layer* entry = layer < GetLayerCount() ? GetLayer(layer) : nullptr;
  return entry ? entry->root : nullptr;
}

bool GameScreen::IsLayerOn(uint32_t layer) {
  Layer* entry = layer < GetLayerCount() ? GetLayer(layer) : nullptr;
  return entry && (entry->flags & LayerFlag_Enabled) != 0;
}

// Besides flipping the flag, this keeps two other parts of the screen in step with it, so layers
// should be switched through here and not by writing the flag directly.
void GameScreen::SetLayerOn(uint32_t layer, bool on) {
  Layer* entry = layer < GetLayerCount() ? GetLayer(layer) : nullptr;
  if (!entry) return;
  if (on) {
    entry->flags |= LayerFlag_Enabled;
  } else {
    // The cast makes the complement an unsigned 32-bit mask, so the other flags of the layer are
    // kept.
    entry->flags &= ~static_cast<uint32_t>(LayerFlag_Enabled);
  }
  // Has to come after the flag has changed, because UpdateTutorialShown reads it back through
  // IsLayerOn.
  if (layer == SceneLayer_Options) UpdateTutorialShown();
  // The popup draws over the hand: a token lifted to be read goes back.
  if (on && IsPopupLayer(layer)) EndEnlargedHandCard(m_enlargedHandCard);
}

// Lists the layers that count as popups for PopupLayerOn and for putting back an enlarged hand
// card. A layer not named here, SceneLayer_ModalEvents for example, is not a popup, so a new popup
// layer has to be added to the switch.
bool GameScreen::IsPopupLayer(uint32_t layer) {
  switch (layer) {
    case SceneLayer_GameOver:
    case SceneLayer_CombatLog:
    case SceneLayer_Store:
    case SceneLayer_Options:
    case SceneLayer_Connection:
      return true;
    default:
      return false;
  }
}

bool GameScreen::PopupLayerOn() {
  for (uint32_t layer = 0; layer < SceneLayer_NUM; ++layer) {
    if (IsPopupLayer(layer) && IsLayerOn(layer)) return true;
  }
  return false;
}

void GameScreen::UpdateTutorialShown() {
  // A tutorial hint is larger than the menu's dialogs and would frame them,
  // and it lies where a token's two choices open: it waits, hidden, while
  // the menu, the settings, a bug report or a choice is open.
  Entity* tutorial = LayerRoot(SceneLayer_Tutorial);
  // Visibility is worked out from the two conditions on each call and not toggled, so repeated or
  // out-of-order calls give the same result. Code that changes m_cardShowingChoice has to call
  // this again for the hint to follow.
  if (tutorial) tutorial->SetVisible(!IsLayerOn(SceneLayer_Options) && !m_cardShowingChoice);
}

// Looks up a part the screen cannot do without. A null parent is treated like a missing child, so
// a broken chain of lookups is reported under the name in what. Dots in a path step down through
// children, as in "align0.chat_button".
Entity* GameScreen::Require(Entity* parent, const char* path, const char* what) {
  Entity* entity = parent ? parent->FindChild(path) : nullptr;
  CheckBound(entity, what);
  return entity;
}

template <typename T>
T* GameScreen::RequireAs(Entity* parent, const char* path, const char* what) {
  // A part that exists but has another type fails under the same name as one that is missing,
  // since dynamic_cast turns it into nullptr.
  T* typed = dynamic_cast<T*>(Require(parent, path, what));
  CheckBound(typed, what);
  return typed;
}

// Makes a card from "card.xml", hidden and attached to parent; the caller places and shows it
// later. The name given here is what FindEntityInLayers searches for, and that search stops at its
// first match, so names should be unique.
CardVisual* GameScreen::LoadCard(Entity* parent, const std::string& name) {
  Entity* entity = Entity::LoadFromFile(GetPackage(), "card.xml", this);
  auto* card = dynamic_cast<CardVisual*>(entity);
  // When the loaded root is not a CardVisual the entity has no parent yet, so it is deleted here
  // before the check reports the failure.
  if (!card) delete entity;
  CheckBound(card, "card");
  card->SetName(name.c_str());
  card->SetVisible(false);
  parent->AddChild(card);
  return card;
}

// Screen index 0 is the local side, whichever seat the session gave it. When the local player is
// the session's second, 0 becomes 1 and 1 becomes 0. The swap is its own inverse, so the same call
// also turns a session index into a screen index. Other values, such as -1, pass through
// unchanged.
int GameScreen::ToSessionPlayer(int screenIndex) const {
  if (m_localIsSecond && (screenIndex == 0 || screenIndex == 1)) return 1 - screenIndex;
  return screenIndex;
}

// The opponent's cards are turned to face the other way, but with two local players both hands
// stay upright so that both can be read.
float GameScreen::GetCardRotation(int screenIndex) const {
  if (m_bothPlayersLocal) return 0.0f;
  return screenIndex == 1 ? 180.0f : 0.0f;
}

// Gives nullptr for an index other than 0 or 1, so a caller can pass a "no player" value and test
// the result.
GameScreen::PlayerArea* GameScreen::AreaOf(int player) {
  return player == 0 || player == 1 ? &m_players[player] : nullptr;
}

// With a null root, only token.root is written and the other pointers keep their former values, so
// test token.root before using them. Parts missing under a valid root become null, with no check
// here.
void GameScreen::BindTokenEntities(SpentToken& token, Entity* root) {
  token.root = root;
  if (!root) return;
  token.background = dynamic_cast<Sprite*>(root->FindChild("token_bg"));
  token.icon = dynamic_cast<Sprite*>(root->FindChild("token_icon"));
  token.foreground = dynamic_cast<Sprite*>(root->FindChild("token_fg"));
  token.rangeValue = dynamic_cast<TextArea*>(root->FindChild("range_value"));
}

// ---- Loading ---------------------------------------------------------------

bool GameScreen::LoadFromXML(XMLNode* element) {
  // The order of the steps below matters: entities are bound first, then the seats are decided,
  // then the players are built, and layout and the versus entry come last because they read what
  // the earlier steps set. A false result means the duel cannot be shown.
  if (!Scene::LoadFromXML(element)) return false;
  // Layers are addressed by their SceneLayer value, so a description with more or fewer layers
  // than the enum would bind entities from the wrong ones.
  if (GetLayerCount() != SceneLayer_NUM) {
    PFailedCheck("m_layers.size() == SceneLayer_NUM", __FILE__, __LINE__);
  }
  BindEntities();
  BindTutorialPopup();
  // Must follow BindTutorialPopup, because it also sets the action point glow of m_tutorialPopup
  // and hides the arrow found there.
  BindOptions();

  Entity* board = LayerRoot(SceneLayer_Board);
  // Four spare cards for the ones that fly into a deck.
  for (int i = 0; i < kNumBufferCards; ++i) {
    m_bufferCards[i] = LoadCard(board, Format("buffer_card_%u", static_cast<unsigned>(i)));
    // GetCardRotation(0) is 0 in both cases, so this can run before m_bothPlayersLocal is decided
    // further down.
    m_bufferCards[i]->SetRotation2D(GetCardRotation(0));
  }

  // Emote roots and the players' speech bubbles.
  Entity* emotes = LayerRoot(SceneLayer_Emotes);
  for (unsigned p = 0; p < 2; ++p) {
    std::string name = Format("emotes_p%d", p);
    m_emotesDialog.m_emotesRoot[p] = Require(emotes, name.c_str(), "m_emotesRoot[p]");
    Entity* bubble = Require(m_emotesDialog.m_emotesRoot[p], "chat_message", "m_playerBubble[p]");
    m_emotesDialog.m_playerBubble[p] = bubble;
    // A player's speech bubble uses the small text and hides the big one; the bubbles to choose
    // from, prepared in SetUpEmoteChoices, do the reverse.
    m_emotesDialog.m_playerBubbleTexts[p] =
        dynamic_cast<TextArea*>(bubble->FindChild("small_text"));
    if (m_emotesDialog.m_playerBubbleTexts[p])
      m_emotesDialog.m_playerBubbleTexts[p]->SetVisible(true);
    if (Entity* big = bubble->FindChild("big_text")) big->SetVisible(false);
    bubble->SetVisible(false);
  }

  // StartAnimDelay reuses one timer for its delays. It has to be the first process of the "run"
  // state, so adding another process before it in the description stops the load here.
  EntityState* run = m_animDelay->FindState("run");
  CheckBound(run, "animDelayState");
  m_animDelayTimer = run->GetProcesses().empty()
                         ? nullptr
                         : dynamic_cast<TimerProcess*>(run->GetProcesses().front());
  CheckBound(m_animDelayTimer, "m_animDelayTimer");

  m_itemsAtlas = Atlas::Get(GetPackage(), "items");

  // Who sits here.
  m_gamePhase = GamePhase_Mulligan;
  m_activePlayerIdx = 0;
  m_bothPlayersLocal = false;
  m_localIsSecond = false;
  // A bit field of the seats played on this client: bit 0 is the session's first player and bit 1
  // the second, so 3 means both. It must be read before InitPlayer, which uses the two flags
  // through ToSessionPlayer and GetCardRotation. A value of 0 is refused like any other unexpected
  // one.
  switch (m_session->localPlayers()) {
    case 1:
      break;
    case 2:
      m_localIsSecond = true;
      break;
    case 3:
      m_bothPlayersLocal = true;
      break;
    default:
      PFailedCheck("!\"Invalid local players bit field returned by game session.\"", __FILE__,
                   __LINE__);
  }

  // The board follows the session's first player, whichever side is local.
  const std::string& firstHero = m_session->playerInfo(0).hero;
  Atlas* bgAtlas = Atlas::Get(GetPackage(), ("game_screen_bg_" + firstHero).c_str());
  CheckBound(bgAtlas, "bgAtlas");
  m_gameBg->SetVisual(bgAtlas, nullptr, 0);
  // Atlas::Get hands out a reference. This one is given back at once, while m_itemsAtlas and the
  // players' cards atlases are kept until the destructor.
  bgAtlas->Release();

  m_waitingForFeedback = false;
  m_turnEndSent = false;
  Entity* leftChoice = Require(board, "card_choice_left_anchor", "cardChoiceLeftAnchor");
  const Vector2 choicePos = Position2D(leftChoice);
  // Screen player 0 is local in each seating, since ToSessionPlayer has already put the local seat
  // on that side. Player 1 is local only when both are.
  if (!InitPlayer(0, true, choicePos)) return false;
  if (!InitPlayer(1, m_bothPlayersLocal, choicePos)) return false;

  // Runs after InitPlayer because it reads the hero from m_players[0].deck, which is null until
  // then.
  SetUpEmoteChoices();
  SetUpSpentTokens();
  m_logTurnEntries.reserve(128);
  m_logActionEntries.reserve(256);

  UpdateGameMusic();
  // Needs the hands and anchors made by InitPlayer, and must come before SetUpVersusEntry, which
  // measures from the "align0" and "align1" positions set here.
  UpdateLogicalSpace();

  // SetUpVersusEntry may switch this layer on again for the banner even when the session has no
  // mulligan, so it has to be called after this line.
  SetLayerOn(SceneLayer_ModalEvents, m_session->hasMulliganPhase());
  SetUpVersusEntry();

  Entity* gameOverGrp = Require(LayerRoot(SceneLayer_GameOver), "game_over_grp", "gameOverGrp");
  m_bugButton = Require(gameOverGrp, "bug_button", "m_bugButton");
  m_logButton = Require(gameOverGrp, "log_button", "m_logButton");
  // Found with FindChild and not Require, so a description without this anchor still loads and the
  // pointer is null.
  m_rewardBoxesAnchor = gameOverGrp->FindChild("reward_boxes_anchor");
  return true;
}

// Finds the entities that belong to the scene as a whole; those of one player are found in
// InitPlayer. Lookups made with plain FindChild are either covered by the combined check below or
// are optional and tested where they are used.
void GameScreen::BindEntities() {
  Entity* board = LayerRoot(SceneLayer_Board);
  Entity* modal = LayerRoot(SceneLayer_ModalEvents);

  m_gameBg = dynamic_cast<Sprite*>(board->FindChild("background"));
  m_modalEventBg = dynamic_cast<Sprite*>(modal->FindChild("background"));
  m_optionsBg = dynamic_cast<Sprite*>(LayerRoot(SceneLayer_Options)->FindChild("background"));
  m_gameOverBg = dynamic_cast<Sprite*>(LayerRoot(SceneLayer_GameOver)->FindChild("background"));
  m_logBg = dynamic_cast<Sprite*>(LayerRoot(SceneLayer_CombatLog)->FindChild("background"));
  m_fader = dynamic_cast<Sprite*>(LayerRoot(SceneLayer_Fader)->FindChild("fader"));
  m_versusBanner = modal->FindChild("versus_banner");
  m_mulliganContinueBtn = modal->FindChild("continue_button");
  m_mulliganBanner = modal->FindChild("mulligan_banner");
  m_mulliganTimer = dynamic_cast<TextArea*>(modal->FindChild("mulligan_timer"));
  m_mulliganWaitingOpponent = modal->FindChild("mulligan_waiting_opponent");
  m_mulliganTutorialText = modal->FindChild("mulligan_tutorial_text");
  m_startTurnBanner = modal->FindChild("start_turn_banner");
  m_soundPlayer = board->FindChild("sound_player");
  Entity* tooltipRoot = LayerRoot(SceneLayer_Tooltips)->FindChild("tooltip");
  m_logRoot = LayerRoot(SceneLayer_CombatLog)->FindChild("log_root");

  m_animDelay = board->FindChild("anim_delay");
  m_dmgSplashRoot = board->FindChild("damage_splash");
  m_healSplashBg = board->FindChild("heal_splash");
  m_floatingSplashRoot = board->FindChild("floating_splash");
  m_critTargetSplash = board->FindChild("critical_hit_target_splash");
  m_critTargetBlood = board->FindChild("critical_hit_target_blood");
  m_turnTimer = board->FindChild("align1.turn_timer");
  m_damageBolt = board->FindChild("damage_bolt");
  m_passivePlayLabel = dynamic_cast<TextArea*>(board->FindChild("align1.passive_play_turns"));
  Entity* mulliganFirst = board->FindChild("mulligan_first_card_anchor");
  Entity* mulliganLast = board->FindChild("mulligan_last_card_anchor");
  Entity* choiceLeft = board->FindChild("card_choice_left_anchor");
  Entity* choiceRight = board->FindChild("card_choice_right_anchor");
  m_music = board->FindChild("game_music");
  // One check for the whole group: this stands for "all found" and nullptr for a failure, and the
  // text lists the candidates. m_mulliganTutorialText is left out on purpose of the list's logic:
  // the loop that hides it skips a null pointer.
  CheckBound(m_gameBg && m_modalEventBg && m_optionsBg && m_gameOverBg && m_logBg && m_fader &&
                     m_versusBanner && m_mulliganContinueBtn && m_mulliganBanner &&
                     m_mulliganTimer && m_mulliganWaitingOpponent && m_startTurnBanner &&
                     m_soundPlayer && tooltipRoot && m_logRoot && m_animDelay &&
                     m_critTargetBlood && m_dmgSplashRoot && m_healSplashBg &&
                     m_floatingSplashRoot && m_critTargetSplash && m_turnTimer && m_damageBolt &&
                     m_passivePlayLabel && mulliganFirst && mulliganLast && choiceLeft &&
                     choiceRight && m_music
                 ? this
                 : nullptr,
             "m_gameBg && m_modalEventBg && m_optionsBg && m_gameOverBg && m_logBg && m_fader && "
             "m_versusBanner && m_mulliganContinueBtn && m_mulliganBanner && m_mulliganTimer && "
             "m_mulliganWaitingOpponent && m_startTurnBanner && m_soundPlayer && tooltipRoot && "
             "m_logRoot && m_animDelay && m_critTargetBlood && m_dmgSplashRoot && "
             "m_healSplashBg && m_floatingSplashRoot && m_critTargetSplash && m_turnTimer && "
             "m_damageBolt && m_passivePlayLabel && anchors && m_music");

  m_storeRoot = LayerRoot(SceneLayer_Store)->FindChild("store");
  // The callback captures the screen itself, which owns the store through m_store. It passes the
  // reply on to OnGoldBoosterUpdated and drops the string argument.
  m_store->Init(
      this, SceneLayer_Store, "GAME_OVER",
      [this](const JsonValue& reply, const std::string&) { OnGoldBoosterUpdated(reply); }, nullptr);

  // Combat log.
  m_logScrollBar = RequireAs<ScrollBar>(m_logRoot, "scroll_bar", "m_logScrollBar");
  Entity* logFrame = Require(m_logRoot, "log_frame", "logFrame");
  m_logCopyActionBtn = m_logRoot->FindChild("copy_action_btn");
  m_logCopyTurnBtn = m_logRoot->FindChild("copy_turn_btn");
  // Both copy buttons are optional: dynamic_cast of a null pointer gives null, so a missing one is
  // skipped, as is an entity that is not a Button. The two colours are equal, so the text looks
  // the same in both of the states they stand for.
  for (Entity* copy : {m_logCopyActionBtn, m_logCopyTurnBtn}) {
    if (auto* button = dynamic_cast<Button*>(copy)) {
      button->SetTextColors({0.6f, 0.6f, 0.6f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f});
    }
  }
  m_logScroll = RequireAs<ScrollView>(logFrame, "scroll", "m_logScroll");

  m_nextTapEffect = 0;
  for (unsigned i = 0; i < kNumTapEffects; ++i) {
    m_tapEffect[i] = Require(board, Format("tap_effect%d", i).c_str(), "m_tapEffect[i]");
  }
  m_attackAnimations = board->FindChild("attack_animations");

  // The casts to Entity* are needed because a braced list in a range-for must have one element
  // type, and the TextArea pointers would otherwise differ from the rest.
  for (Entity* hidden : {m_mulliganBanner, static_cast<Entity*>(m_mulliganTimer),
                         m_mulliganWaitingOpponent, static_cast<Entity*>(m_passivePlayLabel),
                         m_mulliganTutorialText}) {
    if (hidden) hidden->SetVisible(false);
  }

  m_mulliganFirstCardPos = Position2D(mulliganFirst);
  m_mulliganLastCardPos = Position2D(mulliganLast);
  // Without a "p1_pos" channel ChannelVector2 returns the entity's own position, so this line then
  // leaves the button where it is. The same holds for the banner below.
  SetPosition2D(m_mulliganContinueBtn, ChannelVector2(m_mulliganContinueBtn, "p1_pos"));
  SetPosition2D(m_mulliganBanner, ChannelVector2(m_mulliganBanner, "p1_pos"));

  // Connection popup and reconnect box.
  Entity* connection = LayerRoot(SceneLayer_Connection);
  Entity* connPopup = Require(connection, "popup", "connPopupRoot");
  m_connPopup.Init(connPopup, false);
  m_connPopup.Hide();
  // The reconnect box is optional. Its children are looked up only when the root exists, so code
  // that uses them should test the root first and then the child.
  m_reconnectPopup.root = connection->FindChild("reconnect_popup");
  if (m_reconnectPopup.root) {
    m_reconnectPopup.retry = m_reconnectPopup.root->FindChild("retry");
    m_reconnectPopup.text = dynamic_cast<TextArea*>(m_reconnectPopup.root->FindChild("text"));
    m_reconnectPopup.root->SetVisible(false);
  }
  m_connCloseButton = connPopup->FindChild("close_conn");
  if (m_connCloseButton) m_connCloseButton->SetVisible(false);

  m_tooltipPopup.Init(tooltipRoot, true);
  m_tooltipPopup.Hide();

  // The alternative of a card with an option, and the enlarged spent token.
  m_cardAlternative = LoadCard(modal, "card_alternative");
  // The alternative sits at the right choice anchor, while InitPlayer gives the hand cards the
  // left one, so a card and its alternative open side by side.
  m_cardAlternative->SetChoicePosition(Position2D(choiceRight));
  m_playedTokenInstance = LoadCard(LayerRoot(SceneLayer_Tooltips), "played_token");
  m_playedTokenInstance->ShowColouredGlow({0.0f, 0.0f, 0.0f, 0.0f});

  // Splashes: each pivots around the middle of its text.
  m_dmgSplashText = RequireAs<TextArea>(m_dmgSplashRoot, "text", "m_dmgSplashText");
  m_dmgSound = Require(m_dmgSplashRoot, "sound", "m_dmgSound");
  m_dmgFireSound = m_dmgSplashRoot->FindChild("fire_sound");
  const Vector2& dmgWindow = m_dmgSplashText->GetWindowSize();
  // The pivot is the text's position plus half its window, both measured inside the splash root.
  // With the text at (10, 20) and a window of 100 by 40, the pivot is (60, 40). It is computed
  // once, so a later change of the text's window or position would need it set again.
  m_dmgSplashRoot->SetPivot(m_dmgSplashText->GetPosition() +
                            Vector3{dmgWindow.x * 0.5f, dmgWindow.y * 0.5f, 0.0f});
  m_healSplashText = RequireAs<TextArea>(m_healSplashBg, "text", "m_healSplashText");
  const Vector2& healWindow = m_healSplashText->GetWindowSize();
  m_healSplashBg->SetPivot(m_healSplashText->GetPosition() +
                           Vector3{healWindow.x * 0.5f, healWindow.y * 0.5f, 0.0f});
  m_floatingSplashImg = RequireAs<Sprite>(m_floatingSplashRoot, "img", "m_floatingSplashImg");
  m_floatingSplashSound = Require(m_floatingSplashRoot, "sound", "m_floatingSplashSound");

  m_timerWheel = Require(m_turnTimer, "timer_wheel", "m_timerWheel");
  m_timerGlow1 = RequireAs<Sprite>(m_turnTimer, "timer_glow_1", "m_timerGlow1");
  m_timerGlow2 = RequireAs<Sprite>(m_turnTimer, "timer_glow_2", "m_timerGlow2");
  m_turnExpiringSound = Require(m_turnTimer, "turn_expiring_sound", "m_turnExpiringSound");

  m_chatButton = Require(board, "align0.chat_button", "m_chatButton");
  m_chatButton->SetVisible(m_session->showsTimerEmote());
  m_emoteBackground = Require(board, "emote_background", "m_emoteBackground");
  m_emoteBackground->EnterState("inactive", false);
}

// Binds the tutorial hint, its arrow and the four dimming sprites. The lookups tolerate a null
// parent so that a missing piece is reported by the one check below and not by a crash on the way.
void GameScreen::BindTutorialPopup() {
  Entity* tutorial = LayerRoot(SceneLayer_Tutorial);
  TutorialPopup& popup = m_tutorialPopup;
  popup.m_root = tutorial->FindChild("tutorial_popup");
  popup.m_frame = popup.m_root ? popup.m_root->FindChild("container") : nullptr;
  if (popup.m_frame) {
    popup.m_title = dynamic_cast<TextArea*>(popup.m_frame->FindChild("title"));
    popup.m_text = dynamic_cast<TextArea*>(popup.m_frame->FindChild("text"));
    popup.m_nextBtn = popup.m_frame->FindChild("close_button");
    popup.m_item1 = popup.m_frame->FindChild("items.item1");
    popup.m_item2 = popup.m_frame->FindChild("items.item2");
  }
  popup.m_arrow = tutorial->FindChild("arrow_root");
  popup.m_arrowShape = popup.m_arrow ? dynamic_cast<Sprite*>(popup.m_arrow->FindChild("arrow")) : nullptr;
  if (popup.m_arrowShape) {
    popup.m_arrowRest = {popup.m_arrowShape->GetPosition().x, popup.m_arrowShape->GetPosition().y};
  }
  // The two items and the arrow's sprite are not in this check, so they may be null and must be
  // tested before use.
  CheckBound(popup.m_root && popup.m_frame && popup.m_title && popup.m_text && popup.m_nextBtn &&
                     popup.m_arrow
                 ? this
                 : nullptr,
             "m_tutorialPopup.m_root && m_frame && m_title && m_text && m_nextBtn && m_arrow");
  popup.m_actionIcon = Require(popup.m_frame, "action_icon", "m_tutorialPopup.m_actionIcon");
  Entity* token = popup.m_actionIcon->FindChild("token");
  // Without a "token" child this passes nullptr, which leaves m_actionToken.root null and marks
  // the token as not available.
  BindTokenEntities(popup.m_actionToken, token ? token->FindChild("spent_token") : nullptr);
  for (unsigned i = 0; i < 4; ++i) {
    popup.m_dimSprites[i] = Require(tutorial, Format("dim%d", i).c_str(), "m_dimSprites[i]");
  }
}

// Binds the menu and the dialogs that share its layer, then fits the two menu buttons to the kind
// of session. The dialogs are hidden one by one, because switching the layer on would otherwise
// show them together.
void GameScreen::BindOptions() {
  Entity* options = LayerRoot(SceneLayer_Options);
  OptionsDialog& dialog = m_optionsDialog;
  dialog.optionsRoot = Require(options, "options_dialog", "optionsRoot");
  dialog.optionsRoot->SetVisible(false);

  Entity* align0 = Require(LayerRoot(SceneLayer_Board), "align0", "align0");
  Entity* apTextBg = Require(align0, "p0_ap_text_bg", "apTextBg");
  // The glow lies on the board beside the action points, but it is kept with the tutorial popup
  // that uses it, so it is bound here and not in BindTutorialPopup.
  m_tutorialPopup.m_apGlow = Require(apTextBg, "tutorial_glow", "m_apGlow");
  m_tutorialPopup.m_apGlow->SetVisible(false);
  m_tutorialPopup.m_shieldGlow = nullptr;

  dialog.optionsBtn1 = RequireAs<Button>(dialog.optionsRoot, "btn1", "optionsBtn1");
  dialog.optionsBtn2 = RequireAs<Button>(dialog.optionsRoot, "btn2", "optionsBtn2");
  dialog.optionsCloseBtn = Require(dialog.optionsRoot, "close_button", "optionsCloseBtn");
  dialog.leaveConfirm = Require(options, "leave_confirm", "leaveConfirm");
  dialog.leaveConfirmTitle = RequireAs<TextArea>(dialog.leaveConfirm, "title", "leaveConfirmTitle");
  dialog.leaveConfirmText = RequireAs<TextArea>(dialog.leaveConfirm, "text", "leaveConfirmText");
  dialog.leaveConfirm->SetVisible(false);

  if (g_clientApp) {
    g_clientApp->InitSettingsDialog(m_settingsDialog, options->FindChild("settings_dialog"));
  } else {
    InitSettingsDialog(m_settingsDialog, options->FindChild("settings_dialog"));
  }
  // The settings dialog may be absent, and OnBack tests its root for the same reason.
  if (m_settingsDialog.root) m_settingsDialog.root->SetVisible(false);

  Entity* bugPopup = Require(options, "bug_popup", "bugPopupRoot");
  dialog.bugReportPopup.Init(bugPopup, false);
  dialog.bugReportPopup.Hide();
  dialog.bugReportCloseBtn = RequireAs<Button>(bugPopup, "close_btn", "bugReportCloseBtn");
  dialog.bugReportForumBtn = RequireAs<Button>(bugPopup, "forum_btn", "bugReportForumBtn");

  // The order of the tests decides the menu: a session that allows muting gets mute and surrender
  // even if it could also restart a challenge. The message names set here are what the buttons
  // send to the scene, so they must match the names it handles.
  if (m_session->allowsMuteEmotes()) {
    dialog.optionsBtn1->SetText("Mute Emotes");
    dialog.optionsBtn1->SetMessage("SCENE", "mute_emotes", "");
    dialog.optionsBtn2->SetText("Surrender");
    dialog.optionsBtn2->SetMessage("SCENE", "surrender", "");
    dialog.optionsBtn2->SetTextColors({1.0f, 0.2f, 0.0f, 1.0f}, {1.0f, 0.2f, 0.0f, 1.0f});
  } else if (m_session->canRestartChallenge()) {
    dialog.optionsBtn1->SetText("Restart Challenge");
    dialog.optionsBtn1->SetMessage("SCENE", "restart_challenge", "");
    dialog.optionsBtn2->SetText("Quit");
    dialog.optionsBtn2->SetMessage("SCENE", "exit", "");
  } else {
    dialog.optionsBtn1->SetText("Quit");
    dialog.optionsBtn1->SetMessage("SCENE", "exit", "");
    dialog.optionsBtn2->SetVisible(false);
    // No empty row where the second button was: what lies below it moves
    // up and the panel, still centred, shrinks by that row.
    const float secondRow = dialog.optionsBtn2->GetPosition().y;
    // The row's height is the distance between the two buttons. With the buttons at y 100 and 160
    // the row is 60: a child at 220 moves to 160, and a panel 300 high becomes 240.
    const float row = secondRow - dialog.optionsBtn1->GetPosition().y;
    for (Entity* child : dialog.optionsRoot->GetChildren()) {
      Vector3 at = child->GetPosition();
      // Strictly below: the hidden second button and whatever shares its row stay where they are.
      if (at.y <= secondRow) continue;
      at.y -= row;
      child->SetPosition(at);
    }
    if (auto* panel = dynamic_cast<Sprite*>(dialog.optionsRoot)) {
      panel->SetSize({panel->GetSize().x, panel->GetSize().y - row});
      Vector3 at = panel->GetPosition();
      // Moving the panel down by half the lost height keeps its middle in place. A panel from 100
      // to 400 has its middle at 250; after losing 60 it runs from 130 to 370, with the middle
      // still at 250.
      at.y += row * 0.5f;
      panel->SetPosition(at);
    }
  }
  if (m_tutorialPopup.m_arrow) m_tutorialPopup.m_arrow->SetVisible(false);
}

// Prepares one bubble for each emote type, with the short text of the first emote that player 0's
// hero has for it. The bubbles stay hidden until the choice is opened.
void GameScreen::SetUpEmoteChoices() {
  const std::string& hero = m_players[0].deck->id;
  for (int n = 0; n < kNumEmoteTypes; ++n) {
    Entity* bubble =
        Require(m_emotesDialog.m_emotesRoot[0],
                Format("chat_bubble_%d", static_cast<unsigned>(n)).c_str(), "m_chatBubbles[n]");
    m_emotesDialog.m_chatBubbles[n] = bubble;
    std::vector<Emote> emoteList = g_playMaterialDB.findEmotes(hero, n);
    // Each hero needs at least one emote of each type: front() on an empty list is undefined, so
    // loading stops here first.
    if (emoteList.empty()) PFailedCheck("emoteList.size() > 0", __FILE__, __LINE__);
    auto* big = dynamic_cast<TextArea*>(bubble->FindChild("big_text"));
    m_emotesDialog.m_chatBubbleTexts[n] = big;
    if (big) {
      big->SetVisible(true);
      big->SetText(emoteList.front().shortText.c_str());
    }
    if (Entity* small = bubble->FindChild("small_text")) small->SetVisible(false);
    bubble->SetVisible(false);
  }
}

// Makes a fixed pool of hidden tokens up front, so playing a token needs no loading.
// m_numSpentTokens is the number in use and starts at 0.
void GameScreen::SetUpSpentTokens() {
  Entity* board = LayerRoot(SceneLayer_Board);
  for (int i = 0; i < NUM_SPENT_TOKENS; ++i) {
    Entity* root = Entity::LoadFromFile(GetPackage(), "spent_token.xml", this);
    CheckBound(root, "root");
    BindTokenEntities(m_spentTokens[i], root);
    board->AddChild(root);
    root->SetName(Format("spent_token_%u", static_cast<unsigned>(i)).c_str());
    root->SetVisible(false);
  }
  m_numSpentTokens = 0;
}

// Moves both blazons to the modal layer and lets them slide in beside the versus banner. Without
// the banner it just hides it and leaves the blazons in their groups.
void GameScreen::SetUpVersusEntry() {
  if (!m_session->showVersusBanner()) {
    m_versusBanner->SetVisible(false);
    return;
  }
  Entity* board = LayerRoot(SceneLayer_Board);
  Entity* modal = LayerRoot(SceneLayer_ModalEvents);
  SetLayerOn(SceneLayer_ModalEvents, true);
  m_mulliganContinueBtn->SetVisible(false);
  m_versusBanner->SetVisible(true);
  m_versusBanner->EnterState("show", true);
  SetWaiting();
  for (int p = 0; p < 2; ++p) {
    Entity* group = Require(board, p == 0 ? "align0" : "align1", "leftAlign && rightAlign");
    Entity* anchor = m_players[p].blazon.GetAnchor();
    CheckBound(anchor, "blazonAnchor");
    // The anchor is a child of the group, so its place on the board is the sum of the two
    // positions. That holds while the group is neither scaled nor rotated.
    const Vector3 target = group->GetPosition() + anchor->GetPosition();
    const float offset = p == 0 ? -310.0f : 310.0f;
    // The slide starts 310 units outside the group's edge, to the left for player 0 and to the
    // right for player 1, and at y 768 for both. With the left group at x 0 and the anchor at x
    // 100, the blazon travels from x -310 to x 100.
    const Vector2 start{group->GetPosition().x + offset, 768.0f};
    const Vector2 end{target.x, target.y};
    // Has to be stored before SetParent: this is the position within the align group, which is
    // needed to put the anchor back there.
    m_blazonAnchorHome[p] = anchor->GetPosition();
    anchor->SetParent(modal, false);
    EntityState* slideIn = anchor->FindState("slide_in");
    CheckBound(slideIn, "slideInState");
    auto* process = dynamic_cast<AnimationProcess*>(slideIn->FindProcess("position2d"));
    CheckBound(process, "slideInPosition");
    AnimationCurve* curve = process->GetCurve();
    curve->SetKeyValue(0, &start);
    // The end position goes to key 3, or to the last key of a shorter curve: six keys give 3, two
    // keys give 1. Keys between the first and this one keep their values from the description, as
    // do those after it.
    curve->SetKeyValue(curve->GetKeyCount() > 3 ? 3 : curve->GetKeyCount() - 1, &end);
    // Entered after both keys are written, so the animation starts with the positions for the
    // current window.
    anchor->EnterState("slide_in", true);
  }
}

// Fills one side of the screen. The index p is the screen's, and only the session's data is
// fetched through ToSessionPlayer. It returns false for an unknown hero or a missing cards atlas,
// which makes LoadFromXML fail; a missing entity stops the program through CheckBound.
bool GameScreen::InitPlayer(unsigned p, bool isLocal, const Vector2& choicePos) {
  PlayerArea& player = m_players[p];
  player.isLocal = isLocal;
  player.revealed = false;
  player.handDealt = false;
  player.stats.fill(0);
  player.turnTimeLimit = 70.0f;
  player.slowTurnCount = 0;

  const GamePlayerInfo& info = m_session->playerInfo(ToSessionPlayer(static_cast<int>(p)));
  player.deck = g_playMaterialDB.findHero(info.hero);
  if (!player.deck) {
    // An opponent of a hero this client does not know comes from a newer
    // game server: the client needs an update, the duel cannot be shown.
    PLOG_ERROR("Unknown hero '%s' in the duel; the client needs an update.", info.hero.c_str());
    return false;
  }
  player.portraitIndex = static_cast<int32_t>(info.portraitIndex);
  player.cosmetic = info.cosmetic;
  player.seasonRewardItem = info.seasonRewardItem;

  // Named after the deck, for example "berserker_cards". The reference is kept in the player's
  // area and given back by the destructor.
  player.cardsAtlas = Atlas::Get(GetPackage(), (player.deck->id + "_cards").c_str());
  if (!player.cardsAtlas) {
    PLOG_ERROR("Cannot load cards atlas for deck '%s'.", player.deck->id.c_str());
    return false;
  }
  player.shownEffects = 0;

  Entity* board = LayerRoot(SceneLayer_Board);
  // Player 0's things hang on the left group and player 1's on the right. The other group is
  // needed too, because rows that cross the board start in one group and end in the other, and so
  // stretch with the window.
  Entity* ownGroup = Require(board, p == 0 ? "align0" : "align1", "leftAlign && rightAlign");
  Entity* otherGroup = Require(board, p == 0 ? "align1" : "align0", "leftAlign && rightAlign");

  const std::string name = m_session->showPlayerNames() ? info.name : std::string();
  Entity* blazonRoot =
      player.blazon.Init(this, player.deck->id, info.portraitIndex, player.cosmetic,
                         player.seasonRewardItem, name.c_str(), static_cast<int>(p));
  player.values.fill(0);
  player.blazon.SetHealth(100, 100);
  player.blazon.ShowHealth(false);
  // Names are shown when there is no app to ask, the same as the preference's default.
  player.blazon.ShowName(g_app ? g_app->GetPrefBool("show_names", true) : true);
  Entity* blazonAnchor = ownGroup->FindChild(Format("p%u_blazon_anchor", p).c_str());
  CheckBound(blazonAnchor, "blazonAnchor");
  blazonAnchor->AddChild(blazonRoot);

  for (int k = 0; k < kNumItemSlots; ++k) {
    const std::string& id = info.items[k];
    // An empty slot is stored as nullptr and still passed to the frame below, so that the frame is
    // set for each slot it exists for.
    player.items[k] = IsEmptyId(id) ? nullptr : g_playMaterialDB.findItem(id);
    if (ItemFrame* frame = player.blazon.GetItem(k)) {
      frame->SetItem(player.items[k], 2, -1, -1, -1, false, 100, true, true);
    }
  }

  // A full hand of cards is created once, named like "p0_card_3". They start hidden, and the code
  // that deals reuses them, so player.hand keeps its size whatever numCardsInHand says.
  for (unsigned n = 0; n < MAX_CARDS_IN_HAND; ++n) {
    CardVisual* card = LoadCard(board, Format("p%u_card_%u", p, n));
    // At rest a hand's texts read at 10 px at 1280x720 where they fit (the
    // token's own sizes give 8 px); a long effect text keeps the smaller
    // size in its panel, and the card enlarged on hover reads at 14 px.
    card->SetTextSizes({25, 22}, {24, 22, 20, 18, 16});
    card->SetChoicePosition(choicePos);
    card->SetRotation2D(GetCardRotation(static_cast<int>(p)));
    player.hand[n] = card;
  }

  // The top hand's row starts beside its deck, in the other group.
  player.firstCardAnchor =
      (p == 0 ? ownGroup : otherGroup)->FindChild(Format("p%u_first_card_anchor", p).c_str());
  player.handEndAnchor = board->FindChild(Format("align1.p%u_hand_end_anchor", p).c_str());
  player.lastCardAnchor = otherGroup->FindChild(Format("p%u_last_card_anchor", p).c_str());
  player.deckCover = otherGroup->FindChild(Format("p%u_deck_cover", p).c_str());
  // The effect row runs from the player's own group to the other one: rightwards for player 0 and
  // leftwards for player 1. The sign of effectRowWidth comes from this.
  player.firstEffectAnchor = ownGroup->FindChild(Format("p%u_first_effect_anchor", p).c_str());
  player.lastEffectAnchor = otherGroup->FindChild(Format("p%u_last_effect_anchor", p).c_str());
  player.actionPointsText =
      dynamic_cast<TextArea*>(ownGroup->FindChild(Format("p%u_action_points", p).c_str()));
  player.actionPointsPlate = ownGroup->FindChild(p == 0 ? "p0_ap_text_bg" : "p1_ap_plate");
  player.passivePlayLabel =
      dynamic_cast<TextArea*>(ownGroup->FindChild(Format("p%u_passive_play", p).c_str()));
  player.firstApGemAnchor = ownGroup->FindChild(Format("p%u_first_ap_gem_anchor", p).c_str());
  player.lastApGemAnchor = ownGroup->FindChild(Format("p%u_last_ap_gem_anchor", p).c_str());
  player.perkIconRoot = ownGroup->FindChild(Format("p%u_perk_icon", p).c_str());
  // The extra perk icon is optional, so it is missing from the check below and is tested before
  // each use here.
  player.extraPerkIconRoot = ownGroup->FindChild(Format("p%u_extra_perk_icon", p).c_str());
  CheckBound(player.firstCardAnchor && player.handEndAnchor && player.lastCardAnchor &&
                     player.deckCover &&
                     player.firstEffectAnchor && player.lastEffectAnchor &&
                     player.actionPointsText && player.actionPointsPlate &&
                     player.passivePlayLabel &&
                     player.firstApGemAnchor && player.lastApGemAnchor &&
                     player.perkIconRoot
                 ? this
                 : nullptr,
             "player.firstCardAnchor && player.handEndAnchor && player.lastCardAnchor && "
             "player.deckCover && "
             "player.firstEffectAnchor && player.lastEffectAnchor && player.actionPointsText && "
             "player.actionPointsPlate && "
             "player.passivePlayLabel && player.firstApGemAnchor && player.lastApGemAnchor && player.perkIconRoot");
  player.passivePlayLabel->SetVisible(false);
  player.actionPointsText->SetVisible(false);
  player.actionPointsPlate->SetVisible(false);
  player.perkIcon.Init(player.perkIconRoot);
  if (player.extraPerkIconRoot) player.extraPerkIcon.Init(player.extraPerkIconRoot);

  // The whole distance from the first gem anchor to the last, not the step between two gems. It is
  // cut to an integer and is negative when the last anchor lies above the first: from y 100 to y
  // 40 gives -60.
  player.apGemSpacing = static_cast<int32_t>(player.lastApGemAnchor->GetPosition().y -
                                             player.firstApGemAnchor->GetPosition().y);
  player.apGems.clear();
  // The gems are created hidden and without positions of their own, as children of the first gem
  // anchor. apGems keeps them in order of creation.
  for (int i = 0; i < kNumApGems; ++i) {
    auto* gem = new Sprite(this);
    gem->SetVisible(false);
    gem->SetVisual(GetPackage(), "game_screen_atlas", "ap_gem_full", 0);
    gem->SetSize({52.0f, 52.0f});
    player.firstApGemAnchor->AddChild(gem);
    player.apGems.push_back(gem);
  }

  player.effectIcons.clear();
  player.effectIcons.reserve(20);
  for (int i = 0; i < kNumEffectIcons; ++i) {
    Entity* entity = Entity::LoadFromFile(GetPackage(), "effect.xml", this);
    auto* icon = dynamic_cast<EffectIcon*>(entity);
    if (!icon) delete entity;
    CheckBound(icon, "effectIcon");
    // The index is added to the name from the description so that the icons under one anchor can
    // be told apart.
    icon->SetName((icon->GetName() + std::to_string(i)).c_str());
    // As children of the first effect anchor the icons are placed relative to it, so
    // LayoutEffectRow can start its row at x 0.
    player.firstEffectAnchor->AddChild(icon);
    icon->SetVisible(false);
    player.effectIcons.push_back(icon);
  }

  player.shieldIndicatorRoot = ownGroup->FindChild(Format("p%u_shield_indicator", p).c_str());
  CheckBound(player.shieldIndicatorRoot, "shieldIndicatorRoot");
  player.shieldIndicatorRoot->SetVisible(false);
  player.shieldIndicatorIcon = dynamic_cast<Sprite*>(player.shieldIndicatorRoot->FindChild("icon"));
  player.shieldIndicatorValue =
      dynamic_cast<TextArea*>(player.shieldIndicatorRoot->FindChild("value"));
  CheckBound(player.shieldIndicatorIcon && player.shieldIndicatorValue ? this : nullptr,
             "shieldIndicatorIcon && shieldIndicatorValue");

  player.perkIcon.SetVisible(false);
  // A perk needs both an id and a level above 0; otherwise its icon stays hidden and the effect
  // row keeps its full width.
  if (!IsEmptyId(info.perk) && info.perkLevel != 0) {
    player.perkIcon.SetPerk(info.perk, static_cast<int>(info.perkLevel));
    if (Entity* glow = player.perkIconRoot->FindChild("perk_glow")) glow->SetVisible(false);
    Vector3 at = player.firstEffectAnchor->GetPosition();
    // The row starts one full step of 125 further in, which leaves room for the perk icon. This
    // must happen before UpdateLogicalSpace measures the row: 1000 units between the anchors
    // become 875, and -1000 for player 1 becomes -875.
    at.x += p == 0 ? 125.0f : -125.0f;
    player.firstEffectAnchor->SetPosition(at);
  }
  if (player.extraPerkIconRoot) player.extraPerkIcon.SetVisible(false);
  return true;
}

// ---- Layout ----------------------------------------------------------------

void GameScreen::UpdateLogicalSpace() {
  Scene::UpdateLogicalSpace();
  // The base class may ask for a layout before BindEntities has run; there is nothing to place
  // until the background is bound.
  if (!m_gameBg || !g_clientApp) return;
  const CorvelineApp::LayoutBounds bounds = g_clientApp->GetLayoutBounds();
  const LogicalSpace2D space = g_app->Get2DLogicalSpace();
  // A scale of 0 or less is replaced by 1 before HandRestScale uses it.
  const float s = space.scale > 0.0f ? space.scale : 1.0f;
  m_store->Layout();

  Entity* board = LayerRoot(SceneLayer_Board);
  Entity* leftAlign = board->FindChild("align0");
  Entity* rightAlign = board->FindChild("align1");
  CheckBound(leftAlign && rightAlign ? this : nullptr, "leftAlign && rightAlign");
  Vector3 leftPos = leftAlign->GetPosition();
  leftPos.x = bounds.left;
  leftAlign->SetPosition(leftPos);
  Vector3 rightPos = rightAlign->GetPosition();
  rightPos.x = bounds.right;
  rightAlign->SetPosition(rightPos);
  // The anchors' world positions read below depend on the groups just moved, so the transforms
  // have to be brought up to date first.
  board->UpdateTransforms();

  for (int p = 0; p < 2; ++p) {
    PlayerArea& player = m_players[p];
    // Skips a player whose anchors InitPlayer has not found yet.
    if (!player.firstCardAnchor || !player.lastCardAnchor || !player.handEndAnchor) continue;
    const Vector3 first = player.firstCardAnchor->GetLogicalWorldPos({0, 0, 0});
    const Vector3 last = player.lastCardAnchor->GetLogicalWorldPos({0, 0, 0});
    const Vector3 end = player.handEndAnchor->GetLogicalWorldPos({0, 0, 0});
    player.lastCardPos = {last.x, last.y};
    // Every hand alike: its row from the first card anchor to its end
    // anchor, as large as the texts read, the panels inside the window.
    player.handLeft = first.x;
    player.handRight = end.x;
    // The scale at which a full hand of panels fills the row exactly: panels that add up to 1000
    // in a row 900 wide give 0.9. It is based on the largest hand, so cards do not change size as
    // they are drawn or played. kHandCardScale caps it in a wide window.
    const float fit = (player.handRight - player.handLeft) /
                      (static_cast<float>(MAX_CARDS_IN_HAND) * kHandPanelWidth);
    player.handScale = HandRestScale(std::min(fit, kHandCardScale), s);
    // Keeps a margin above the row and below the cards' scaled foot, so handScale has to be known
    // by now. std::clamp requires the lower limit not to exceed the upper, so the board must be at
    // least two margins and one scaled card foot high.
    player.handTop = std::clamp(first.y, kHandRowMargin,
                                kBoardLogicalHeight - kHandRowMargin - kHandCardFoot * player.handScale);
    const Vector3 portrait =
        player.blazon.GetRoot() ? player.blazon.GetPortraitLogicalPos() : Vector3{0, 0, 0};
    if (Entity* root = m_emotesDialog.m_emotesRoot[p]) {
      // The emotes follow the portrait in x and y and keep their own z.
      root->SetPosition({portrait.x, portrait.y, root->GetPosition().z});
    }
    if (player.firstEffectAnchor && player.lastEffectAnchor) {
      // Signed on purpose: positive for a row that runs to the right, negative for one that runs
      // to the left. LayoutEffectRow uses the sign as the direction.
      player.effectRowWidth =
          static_cast<int32_t>(player.lastEffectAnchor->GetLogicalWorldPos({0, 0, 0}).x -
                               player.firstEffectAnchor->GetLogicalWorldPos({0, 0, 0}).x);
    }
    LayOutHand(p, false);
    for (int n = 0; n < MAX_CARDS_IN_HAND; ++n) {
      CardVisual* card = player.hand[n];
      if (!card) continue;
      // Only cards without a place yet are snapped, so a new layout does not pull back those that
      // already have one. During loading handDealt is false and the cards go to their mulligan
      // places.
      if (card->GetPlace() == CardVisual::Place_None) {
        card->SnapToPlace(player.handDealt ? CardVisual::Place_Hand : CardVisual::Place_Mulligan);
        // An enlarged card keeps its larger scale; the resting scale applies to the others that
        // are really in the hand.
        if (player.handDealt && n < player.numCardsInHand && !card->IsEnlarged()) {
          card->SetScale({player.handScale, player.handScale, 1.0f});
        }
      }
    }
    LayoutEffectRow(player);
  }
}

// Spreads the shown icons from the first effect anchor, 125 apart while they fit and closer when
// they do not. It has to be called again when shownEffects or the row's width changes.
void GameScreen::LayoutEffectRow(PlayerArea& player) {
  if (player.shownEffects <= 0) return;
  const int width = std::abs(player.effectRowWidth);
  int spacing = 125;
  if ((player.shownEffects - 1) * 125 > width && player.shownEffects > 1) {
    // Five icons need 4 * 125 = 500; in a row 400 wide the step becomes 400 / 4 = 100, and they
    // stand at 0, 100, 200, 300 and 400. The division drops the remainder, so the last icon may
    // stop a little short of the end but does not pass it. The test for more than one icon keeps
    // the divisor above 0.
    spacing = width / (player.shownEffects - 1);
  }
  // For a row of width -400 the same five icons stand at 0, -100 and so on to -400.
  if (player.effectRowWidth < 0) spacing = -spacing;
  for (int i = 0; i < player.shownEffects && i < static_cast<int>(player.effectIcons.size()); ++i) {
    EffectIcon* icon = player.effectIcons[i];
    Vector3 at = icon->GetPosition();
    at.x = static_cast<float>(i * spacing);
    icon->SetPosition(at);
  }
}

// ---- Start, back key, script class -----------------------------------------

void GameScreen::Start() {
  Scene::Start();
  // The tutorial script drives this screen as its "g_scene".
  if (auto* tutorial = dynamic_cast<TutorialGameSession*>(m_session)) {
    // Bound before the session starts, so the script can already reach the screen when start()
    // runs it.
    BindLuaState(tutorial->luaState());
  }
  m_session->start(this);
  if (m_session->showVersusBanner()) m_soundPlayer->EnterState("versus", true);
  for (PlayerArea& player : m_players) {
    if (player.blazon.GetRoot()) player.blazon.SetSpecialStateActive(false);
  }
  m_startTime = PGetTimeNs();
  m_showOpeningEmote = true;
}

void GameScreen::OnKeyUp(int32_t key) { Scene::OnKeyUp(key); }

// The bug report's notice has no field to take the Enter: it is its OK.
void GameScreen::OnEnter() {
  // The dialogs are bound while the description loads, so their pointers cannot be used before
  // that is done. OnBack has the same guard.
  if (GetLoadState() != LoadState_Loaded) return;
  if (m_optionsDialog.bugReportPopup.IsVisible()) {
    ProcessMessage(kHandledMessageNames[Msg_CloseBugReport], "", "");
  }
}

void GameScreen::OnBack() {
  if (GetLoadState() != LoadState_Loaded) return;
  // Esc is the open dialog's own way out: the bug report's OK, the
  // settings' Cancel; hiding either as it is would leave it to come back.
  if (m_optionsDialog.bugReportPopup.IsVisible()) {
    ProcessMessage(kHandledMessageNames[Msg_CloseBugReport], "", "");
  } else if (m_optionsDialog.leaveConfirm->IsVisible()) {
    ProcessMessage(kHandledMessageNames[Msg_LeaveDeclined], "", "");
  } else if (m_settingsDialog.root && m_settingsDialog.root->IsVisible()) {
    ProcessMessage(kHandledMessageNames[Msg_SettingsCancel], "", "");
  } else if (IsLayerOn(SceneLayer_Options)) {
    CloseOptions();
  } else {
    // Both steps are needed: BindOptions hides the menu's root, so the layer alone would show no
    // menu.
    SetLayerOn(SceneLayer_Options, true);
    m_optionsDialog.optionsRoot->SetVisible(true);
  }
}

// The base class is registered first because its name is passed on as the parent. The returned
// name lets a class derived from this one do the same.
const char* GameScreen::RegisterScriptClass(lua_State* luaState) {
  const char* base = Scene::RegisterScriptClass(luaState);
  LuaRegisterClass(luaState, "corveline.GameScreen", ScriptMethods(), base);
  return "corveline.GameScreen";
}

// ---- Combat log helpers ----------------------------------------------------

void GameScreen::AddLogTurnBlock(Entity* entity) {
  CheckBound(m_logCurrentTurnRoot, "m_logCurrentTurnRoot");
  m_logCurrentTurnRoot->AddChild(entity);
  Entity* noActionsLabel = m_logCurrentTurnRoot->FindChild("no_actions_label");
  CheckBound(noActionsLabel, "noActionsLabel");
  Vector3 at = entity->GetPosition();
  if (noActionsLabel->IsVisible()) {
    noActionsLabel->SetVisible(false);
    at.y = noActionsLabel->GetPosition().y;
  } else {
    auto* block = dynamic_cast<Sprite*>(m_logCurrentTurnRoot);
    at.y = block ? block->GetSize().y : 0.0f;
  }
  entity->SetPosition(at);
}

void GameScreen::SetLogTurnBlockHeight(float height) {
  CheckBound(m_logCurrentTurnRoot && !m_logCurrentTurnRoot->GetChildren().empty() ? this : nullptr,
             "m_logCurrentTurnRoot && !m_logCurrentTurnRoot->m_children.empty()");
  auto* block = dynamic_cast<Sprite*>(m_logCurrentTurnRoot);
  if (!block) return;
  Vector2 size = block->GetSize();
  // Measured from the last child, so the entry just added must still be the newest one. With a
  // first entry at y 40 and height 30 the block becomes 75 high; the next entry starts at 75 and,
  // with the same height, makes it 110.
  size.y = m_logCurrentTurnRoot->GetChildren().back()->GetPosition().y + height + 5.0f;
  block->SetSize(size);
}

void GameScreen::ShowLog() {
  if (!m_logCurrentTurnRoot) return;
  const float contentHeight = m_logScroll->GetContentSize().y;
  const float visibleHeight = m_logScroll->GetWindowSize().y;
  // The offset that puts the end of the log at the bottom of the window: content of 900 in a
  // window of 400 gives 500. Content shorter than the window would give a negative offset, so it
  // stops at 0.
  const float position = std::max(0.0f, contentHeight - visibleHeight);
  m_logScroll->SetOffset({m_logScroll->GetOffset().x, position});
  // The scroll view and its bar are set separately here, so both must get the same position to
  // agree.
  m_logScrollBar->SetPosition(static_cast<int32_t>(position));
}

void GameScreen::OnAppActivated() { m_store->OnAppActivated(); }

void GameScreen::UpdateGameMusic() {
  const bool music = g_app ? g_app->GetPrefBool("music", true) : true;
  const std::string wanted = music ? "enabled_" + m_session->playerInfo(0).hero : "disabled";
  EntityState* current = m_music->GetCurrentState();
  // The state is entered only when it differs from the current one, so calling this again after an
  // unrelated change does not start the track over.
  if (!current || current->GetName() != wanted) m_music->EnterState(wanted.c_str(), false);
}

// Searches the layers from the lowest index up and returns the first match that is a CardVisual.
// An entity of another type with that name does not end the search; the next layer is tried.
CardVisual* GameScreen::FindEntityInLayers(const char* name) {
  for (uint32_t layer = 0; layer < SceneLayer_NUM; ++layer) {
    Entity* root = LayerRoot(layer);
    if (!root) continue;
    if (auto* card = dynamic_cast<CardVisual*>(root->FindChild(name))) return card;
  }
  return nullptr;
}

// Looks through the icons on show for both players; icons past shownEffects are not considered,
// whatever id they hold. The id 0 means no effect and finds nothing. playerOut receives the screen
// index and is left untouched when nothing is found.
EffectIcon* GameScreen::FindEffectIcon(uint32_t effectId, int* playerOut) {
  if (effectId == 0) return nullptr;
  for (int p = 0; p < 2; ++p) {
    PlayerArea& player = m_players[p];
    for (int i = 0; i < player.shownEffects && i < static_cast<int>(player.effectIcons.size());
         ++i) {
      EffectIcon* icon = player.effectIcons[i];
      if (icon && icon->GetEffectId() == static_cast<int>(effectId)) {
        if (playerOut) *playerOut = p;
        return icon;
      }
    }
  }
  return nullptr;
}

// Sets the shared timer and then enters its state, in that order, so the run uses the new values.
// Since there is one timer, a second call replaces the argument even if an earlier delay is still
// pending.
void GameScreen::StartAnimDelay(float seconds, const char* argument) {
  // The same value for both limits gives a fixed delay instead of a range.
  m_animDelayTimer->SetInterval(seconds, seconds);
  for (TriggerAction& action : m_animDelayTimer->GetMutableActions()) {
    if (action.type == TriggerAction::Type_Message) action.argument = argument ? argument : "";
  }
  m_animDelay->EnterState("run", true);
}

// For portrait 0 the berserker and the crusader are male and the other heroes are not; for
// portrait 1 all but the berserker are. So the crusader is male in both, and another portrait
// index counts as male.
bool GameScreen::IsMaleHero(const std::string& deckId, int portraitIndex) {
  const bool firstIsMale = deckId == "berserker" || deckId == "crusader";
  if (portraitIndex == 0) return firstIsMale;
  if (portraitIndex == 1) return !(deckId == "berserker");
  return true;
}

// ---- Static helpers --------------------------------------------------------

int GameScreen::FormatBounded(char* buffer, size_t size, const char* format, ...) {
  // With a size of 0 there is no byte to write, and buffer[size - 1] below would be far out of
  // range.
  if (size == 0) return 0;
  va_list args;
  va_start(args, format);
  int result = vsnprintf(buffer, size, format, args);
  va_end(args);
  buffer[size - 1] = '\0';
  return result;
}

// Replaces the contents of out with the parts of text. An empty text gives an empty list, and a
// delimiter at the very end adds no empty part: "a,b," gives "a" and "b".
void GameScreen::SplitString(const std::string& text, std::vector<std::string>& out,
                             char delimiter) {
  out.clear();
  out.reserve(10);
  size_t at = 0;
  while (at < text.size()) {
    // The token's first character belongs to it even when it is a delimiter.
    size_t end = text.find(delimiter, at + 1);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      return;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}
