// The duel screen: the scene on which one duel of a GameSession is played.
//
// The application builds it over the session when it switches to the duel
// and the screen owns the session from then on. It loads "game_screen.xml"
// of "client.pak" on the scene's loading thread, binds what the feedback
// handlers animate, sets up both player areas from the session's players and
// starts the session when it first runs.
//
// Every frame (Update, game_screen_update.cpp) it advances the session,
// runs the mulligan and turn timers and reads at most one feedback message
// (game_screen_reader.cpp); a handler that starts an animation sets
// m_waitingForFeedback, which the description's completion events clear
// (ProcessMessage, game_screen_input.cpp). Handlers live by topic in files of
// their own: the combat log and spent-token pile (game_screen_log.cpp), the
// hand and mulligan (game_screen_hand.cpp), cards moving between decks,
// hands and the table (game_screen_cards.cpp), turns (game_screen_turns.cpp).
//
// Player indices. Screen index 0 is always the local (bottom) side and 1 the
// top. When the local player is the session's second player the two are
// swapped: every call into the session goes through ToSessionPlayer, and the
// reader hands handlers screen indices (kNeutralPlayer for none).
//
// Messages. Payloads are read and checked by ReadFeedbackMessage
// (feedback_payloads.h) against the decks and hand sizes of this screen
// before any handler runs; a message that does not fit is logged with its
// kind and the failed check and skipped, and the duel goes on. Handlers get
// the parsed record, so they never read past a payload.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/perk_icon.h"
#include "client/app/popup.h"
#include "client/app/settings_dialog.h"
#include "client/app/store.h"
#include "client/duel/autoplay.h"
#include "client/duel/blazon.h"
#include "client/duel/card_text.h"
#include "client/duel/feedback_payloads.h"
#include "engine/render/scene.h"
#include "engine/support/pcg32.h"
#include "engine/support/vector_math.h"

class Action;
class AnimationProcess;
class Atlas;
class Button;
class Card;
class CardVisual;
class Deck;
class EffectIcon;
class Entity;
class GameSession;
class Item;
class ItemFrame;
class JsonValue;
class ScrollBar;
class ScrollView;
class Sprite;
class TimerProcess;
class TextArea;
struct CosmeticItem;
struct TextAreaBuffer;
struct luaL_Reg;

// A played token: on the spent-token pile, in a combat log action box, and
// in the enlarged view.
struct SpentToken {
  int player = 0;  // screen index
  const Card* card = nullptr;
  Atlas* atlas = nullptr;
  // The last two bytes of the PlayCard payload: the cost paid and the option
  // played (0 the first of a two-option card, anything else the second).
  int playValue1 = 0;
  int playValue2 = 0;
  const CosmeticItem* cosmetic = nullptr;
  Entity* root = nullptr;
  Sprite* background = nullptr;  // "token_bg"
  Sprite* icon = nullptr;        // "token_icon"
  Sprite* foreground = nullptr;  // "token_fg"
  TextArea* rangeValue = nullptr;
};

// The community forum's bug-report page that "bug_report_forum" opens.
inline constexpr char kBugReportForumURL[] = "https://corveline.example/forum/bug-reports";

// Every interface event the screen handles, one row each: the enum of
// ProcessMessage's dispatch and the name a description posts.
#define GAME_SCREEN_MESSAGES(X) \
  X(CardPressed, "card_pressed") \
  X(CardPlayed, "card_played") \
  X(CardMissplay, "card_missplay") \
  X(CardArrived, "card_arrived") \
  X(HandCardHover, "hand_card_hover") \
  X(HandCardHoverEnd, "hand_card_hover_end") \
  X(AcceptHand, "accept_hand") \
  X(EndTurn, "end_turn") \
  X(MulliganTapOutside, "mulligan_tap_outside") \
  X(ReplayLog, "replay_log") \
  X(ItemPressed, "item_pressed") \
  X(ChatButtonPress, "chat_button_press") \
  X(ChatBubbleTap, "chat_bubble_tap") \
  X(ChatOutsideTap, "chat_outside_tap") \
  X(ShowOptions, "show_options") \
  X(CloseOptions, "close_options") \
  X(MuteEmotes, "mute_emotes") \
  X(RestartChallenge, "restart_challenge") \
  X(ReportBug, "report_bug") \
  X(ShowSettings, "show_settings") \
  X(SettingsOk, "settings_ok") \
  X(SettingsCancel, "settings_cancel") \
  X(SettingsChanged, "settings_changed") \
  X(Surrender, "surrender") \
  X(LeaveConfirmed, "leave_confirmed") \
  X(LeaveDeclined, "leave_declined") \
  X(BugReportForum, "bug_report_forum") \
  X(CloseBugReport, "close_bug_report") \
  X(Exit, "exit") \
  X(FadeInDone, "fade_in_done") \
  X(CloseConnPopup, "close_conn_popup") \
  X(RetryReconnect, "retry_reconnect") \
  X(FeedbackAnimFinished, "feedback_anim_finished") \
  X(VersusAnimFinished, "versus_anim_finished") \
  X(StartTurnAnimFinished, "start_turn_anim_finished") \
  X(AnimDelayExpired, "anim_delay_expired") \
  X(EffectShown, "effect_shown") \
  X(EffectHidden, "effect_hidden") \
  X(ShieldHidden, "shield_hidden") \
  X(BlazonDeathFinished, "blazon_death_finished") \
  X(RemoteCardPlayFinished, "remote_card_play_finished") \
  X(MagicBoltArrived, "magic_bolt_arrived") \
  X(GameOverFlagDropped, "game_over_flag_dropped") \
  X(RewardBoxArrived, "reward_box_arrived") \
  X(RewardBoxesSlidUp, "reward_boxes_slid_up") \
  X(StoreShow, "store_show") \
  X(BannerShowComplete, "banner_show_complete") \
  X(WatchAd, "watch_ad") \
  X(CloseAdReward, "close_ad_reward") \
  X(TutorialNext, "tutorial_next") \
  X(TutorialHide, "tutorial_hide") \
  X(ShowAvatarTooltip, "show_avatar_tooltip") \
  X(ShowSpecialStateTooltip, "show_special_state_tooltip") \
  X(ShowDeckTooltip, "show_deck_tooltip") \
  X(ShowItemTooltip, "show_item_tooltip") \
  X(ShowEffectTooltip, "show_effect_tooltip") \
  X(ShowShieldTooltip, "show_shield_tooltip") \
  X(ShowEffectFeedbackTooltip, "show_effect_feedback_tooltip") \
  X(ShowPerkTooltip, "show_perk_tooltip") \
  X(ShowLog, "show_log") \
  X(CloseLog, "close_log") \
  X(LogScroll, "log_scroll") \
  X(LogActionClicked, "log_action_clicked") \
  X(LogCopyAction, "log_copy_action") \
  X(LogCopyTurn, "log_copy_turn") \
  X(LogCopyAll, "log_copy_all") \
  X(SpentTokenPressed, "spent_token_pressed") \
  X(SpentTokenReleased, "spent_token_released") \
  X(HideAvatarTooltip, "hide_avatar_tooltip") \
  X(HideSpecialStateTooltip, "hide_special_state_tooltip") \
  X(HideDeckTooltip, "hide_deck_tooltip") \
  X(HideItemTooltip, "hide_item_tooltip") \
  X(HideEffectTooltip, "hide_effect_tooltip") \
  X(HideShieldTooltip, "hide_shield_tooltip") \
  X(HidePerkTooltip, "hide_perk_tooltip") \
  X(HideEffectFeedbackTooltip, "hide_effect_feedback_tooltip")

class GameScreen : public Scene, public StoreOwner {
 public:
  enum SceneLayer : uint32_t {
    SceneLayer_Board = 0,
    SceneLayer_Emotes = 1,
    SceneLayer_ModalEvents = 2,
    SceneLayer_GameOver = 3,
    SceneLayer_CombatLog = 4,
    SceneLayer_Store = 5,
    SceneLayer_Tutorial = 6,
    SceneLayer_Options = 7,
    SceneLayer_Tooltips = 8,
    SceneLayer_Connection = 9,
    SceneLayer_Fader = 10,
    SceneLayer_NUM = 11,
  };

  enum GamePhase : int32_t {
    GamePhase_Mulligan = 0,
    GamePhase_Play = 1,
    GamePhase_GameOver = 2,
  };

  // The order of PlayerArea::values and of the SyncHand payload.
  enum PlayerValue : int32_t {
    PlayerValue_Health = 0,
    PlayerValue_ActionPoints,
    PlayerValue_SpecialState,
    PlayerValue_ShieldActive,
    PlayerValue_HealthMax,
    PlayerValue_ActionPointsMax,
    PlayerValue_ActionPointsCap,
    PlayerValue_MainhandDmgBonus,
    PlayerValue_OffhandDmgBonus,
    PlayerValue_MagicDmgBonus,
    PlayerValue_DotBonus,
    PlayerValue_DefenseBonus,
    PlayerValue_CriticalBonus,
    PlayerValue_ParryBonus,
    PlayerValue_EvadeChance,
    PlayerValue_FocusedMindChance,
    PlayerValue_ParryActive,
    PlayerValue_RetaliateChance,
    PlayerValue_NUM,
  };
  static_assert(PlayerValue_NUM == kNumPlayerValues);

  enum LogEntryType : uint32_t {
    LogEntryType_StartTurn = 0,
    LogEntryType_PlayToken = 1,
    LogEntryType_UseItem = 2,
    LogEntryType_EffectFeedback = 3,
    LogEntryType_EndTurn = 4,
  };

  enum FeedbackType : uint32_t {
    FeedbackType_Damage = 0,
    FeedbackType_Heal = 1,
    FeedbackType_CriticalHit = 2,
    FeedbackType_Blocked = 3,
    FeedbackType_Parried = 4,
    FeedbackType_Evaded = 5,
    FeedbackType_Text = 6,
    FeedbackType_Warning = 7,  // shown like Text
  };

  static constexpr int MAX_CARDS_IN_HAND = kMaxCardsInHand;
  // The size of a card at rest in a hand where seven side by side leave
  // their texts readable (16:9 and wider). A hand in a narrower row keeps
  // its tokens readable and overlaps them (HandRestScale); both hands, the
  // one at the top too, are laid out alike (UpdateLogicalSpace, LayOutHand).
  static constexpr float kHandCardScale = 0.9f;
  static constexpr int NUM_SPENT_TOKENS = 5;
  static constexpr int kNumBufferCards = 4;
  static constexpr int kNumTapEffects = 5;
  static constexpr int kNumEmoteTypes = 5;
  static constexpr int kNumApGems = 15;
  static constexpr int kNumEffectIcons = 10;
  // Scene cursor queries: button 0 down now.
  static constexpr uint32_t kButtonDownNow = 2;
  // Seconds a feedback animation may take before the reader goes on.
  static constexpr float kFeedbackWatchdog = 7.0f;
  // The mulligan's automatic accept: the countdown shows from the first
  // value on and the hand is accepted at the second.
  static constexpr float kMulliganCountdown = 15.0f;
  static constexpr float kMulliganAutoAccept = 20.0f;
  // The turn-expiring sound starts this long before the limit.
  static constexpr float kTurnExpiringWarning = 5.0f;

  // What a handler appends to the combat log (AppendLogEntry); built on the
  // stack by each caller.
  struct LogEntryDesc {
    uint32_t type = 0;  // LogEntryType
    // Screen index of the acting player; 2 or more is neutral.
    int32_t player = 0;
    int32_t turn = 0;                        // StartTurn
    const SpentToken* spentToken = nullptr;  // PlayToken
    int32_t itemSlot = 0;                    // UseItem, CriticalHit: 0-3
    uint32_t feedbackKind = 0;               // FeedbackType
    int32_t amount = 0;
    int32_t damageType = 0;  // 1-6, Damage only
    // 0 card, 1 item, 2 perk, 255 none.
    uint32_t sourceKind = 255;
    // A card: deck id "/" card name; else the item or perk id.
    std::string sourceId;
    int32_t targetPlayer = 0;
    std::string text;
    uint32_t effectId = 0;
  };

  // One turn block of the combat log.
  struct LogTurnEntry {
    int32_t turn = 0;
    int32_t player = 0;  // game index (session player)
    // The half-open range of the turn's entries in m_logActionEntries.
    int32_t firstAction = 0;
    int32_t endAction = 0;
    std::string headerText;
    std::string trailerText;
  };

  // One action box (a token played or an item used) of the combat log.
  struct LogActionEntry {
    int32_t turnEntry = 0;
    SpentToken token;
    Entity* selBorder = nullptr;
    ItemFrame* usedItem = nullptr;
    std::string text;
  };

  // One feedback line; entry n is "combat_log_effect_feedback_" + n.
  struct LogEffectFeedbackEntry {
    std::string sourceName;
    std::string description;
  };

  // What the last SyncHand said of an item slot, and whether it was used in
  // this turn; the item input and the speculative AP update read it.
  struct ItemUse {
    bool usable = false;
    bool usedThisTurn = false;
    int32_t cost = -1;
    int32_t value = -1;
    int32_t charges = -1;
    int32_t readiness = 100;
  };

  struct PlayerArea {
    bool isLocal = false;
    std::array<int16_t, kNumPlayerValues> values{};
    std::array<int32_t, 7> stats{};
    Blazon blazon;
    const Deck* deck = nullptr;
    // Main hand, off hand, trinket 1, trinket 2; null for an empty slot.
    std::array<const Item*, kNumItemSlots> items{};
    std::array<ItemUse, kNumItemSlots> itemUse{};
    int32_t numCardsInHand = 0;
    int32_t tokenTotal = 0;
    std::array<CardVisual*, MAX_CARDS_IN_HAND> hand{};
    Atlas* cardsAtlas = nullptr;
    Entity* firstCardAnchor = nullptr;
    Vector2 firstCardPos;
    Entity* lastCardAnchor = nullptr;
    int32_t cardSpacing = 0;
    float handScale = kHandCardScale;
    // The hand's row in board units: its panels lie between handLeft and
    // handRight (clear of the action point plates and gems, the decks, the
    // blazon and the window's edges), the tokens' tops at handTop.
    Entity* handEndAnchor = nullptr;
    float handLeft = 0.0f;
    float handRight = 0.0f;
    float handTop = 0.0f;
    Entity* deckCover = nullptr;
    // Also the deck place every card of the area flies out of.
    Vector2 lastCardPos;
    TextArea* actionPointsText = nullptr;
    // Its plate; both stay hidden until the first values arrive, so that the
    // mulligan shows no empty box.
    Entity* actionPointsPlate = nullptr;
    // This player's passive-play count, at their own side of the board, so
    // that neither player mistakes the other's warning for their own.
    TextArea* passivePlayLabel = nullptr;
    std::string passivePlayText;
    Entity* firstApGemAnchor = nullptr;
    Entity* lastApGemAnchor = nullptr;
    int32_t apGemSpacing = 0;
    std::vector<Sprite*> apGems;
    PerkIcon perkIcon;
    PerkIcon extraPerkIcon;
    Entity* perkIconRoot = nullptr;
    Entity* extraPerkIconRoot = nullptr;
    Entity* firstEffectAnchor = nullptr;
    Entity* lastEffectAnchor = nullptr;
    int32_t effectRowWidth = 0;
    int32_t shownEffects = 0;
    std::vector<EffectIcon*> effectIcons;
    Entity* shieldIndicatorRoot = nullptr;
    Sprite* shieldIndicatorIcon = nullptr;
    TextArea* shieldIndicatorValue = nullptr;
    // The hand is shown face up until the end of the turn.
    bool revealed = false;
    // The opening hand has reached its places.
    bool handDealt = false;
    CardValues namedValues;
    float turnTimeLimit = 70.0f;
    int32_t slowTurnCount = 0;
    std::string cosmetic;
    int32_t portraitIndex = 0;
    std::string seasonRewardItem;
  };

  // An interface message held back while a feedback animation runs.
  struct DeferredMessage {
    std::string name;
    std::string args;
    std::string sender;
    int32_t cardIndex = -1;
  };

  struct TutorialPopup {
    Entity* m_root = nullptr;   // "tutorial_popup"
    Entity* m_frame = nullptr;  // "container"
    TextArea* m_title = nullptr;
    TextArea* m_text = nullptr;
    Entity* m_nextBtn = nullptr;  // "close_button"
    std::array<Entity*, 4> m_dimSprites{};
    Entity* m_arrow = nullptr;  // "arrow_root"
    // Its sprite and the sprite's place as loaded, the tip at its farthest
    // forward (it bobs back from there).
    Sprite* m_arrowShape = nullptr;
    Vector2 m_arrowRest;
    Entity* m_apGlow = nullptr;
    // Looked up on first use.
    Entity* m_shieldGlow = nullptr;
    SpentToken m_actionToken;
    Entity* m_item1 = nullptr;
    Entity* m_item2 = nullptr;
    Entity* m_actionIcon = nullptr;
  };

  struct OptionsDialog {
    Entity* optionsRoot = nullptr;
    Button* optionsBtn1 = nullptr;
    Button* optionsBtn2 = nullptr;
    Entity* optionsCloseBtn = nullptr;
    // Surrender or Quit asks first: `leaveAsked` is what YES does.
    Entity* leaveConfirm = nullptr;
    TextArea* leaveConfirmTitle = nullptr;
    TextArea* leaveConfirmText = nullptr;
    int leaveAsked = -1;
    Popup bugReportPopup;
    Button* bugReportCloseBtn = nullptr;
    Button* bugReportForumBtn = nullptr;
  };

  struct EmotesDialog {
    std::array<Entity*, 2> m_emotesRoot{};
    std::array<Entity*, kNumEmoteTypes> m_chatBubbles{};
    std::array<TextArea*, kNumEmoteTypes> m_chatBubbleTexts{};
    std::array<Entity*, 2> m_playerBubble{};
    std::array<TextArea*, 2> m_playerBubbleTexts{};
  };

  struct ReconnectPopup {
    Entity* root = nullptr;
    TextArea* text = nullptr;
    Entity* retry = nullptr;
  };

  // Takes the session; starts loading "game_screen.xml" of "client.pak".
  explicit GameScreen(GameSession* session);
  // The same over another package and description (tests of broken data).
  GameScreen(GameSession* session, const char* packageName, const char* description);
  // Releases the atlases and deletes the session.
  ~GameScreen() override;

  // ---- Scene ---------------------------------------------------------------

  const char* GetLuaClassName() const override { return "corveline.GameScreen"; }
  void Update(float seconds) override;
  void ProcessMessage(const char* name, const char* args, const char* sender) override;
  enum HandledMessage : int {
#define GAME_SCREEN_MESSAGE_ENUM(id, text) Msg_##id,
    GAME_SCREEN_MESSAGES(GAME_SCREEN_MESSAGE_ENUM)
#undef GAME_SCREEN_MESSAGE_ENUM
        Msg_Count
  };
  // The names of the table in its order; Msg_Count for a name not in it.
  static const char* const kHandledMessageNames[Msg_Count];
  static HandledMessage FindHandledMessage(const char* name);
  void OnKeyUp(int32_t key) override;
  // Toggles the in-game options.
  void OnBack() override;
  void OnEnter() override;
  void UpdateLogicalSpace() override;
  bool LoadFromXML(XMLNode* element) override;
  void Start() override;
  const char* RegisterScriptClass(lua_State* luaState) override;

  // ---- Construction and layout (game_screen.cpp) ---------------------------

  bool InitPlayer(unsigned player, bool isLocal, const Vector2& choicePos);
  // Screen index to session index: 0 and 1 swap when the local player is
  // the session's second; other values unchanged.
  int ToSessionPlayer(int screenIndex) const;
  // 0 when both players sit here, else 180 for the top side.
  float GetCardRotation(int screenIndex) const;
  void BindTokenEntities(SpentToken& token, Entity* root);
  void AddLogTurnBlock(Entity* entity);
  void SetLogTurnBlockHeight(float height);
  // Scrolls the log to its end.
  void ShowLog();
  // The browser purchase re-check of the store.
  void OnAppActivated() override;
  void UpdateGameMusic();
  // The first card entity of that full name under the layer roots 0-10.
  CardVisual* FindEntityInLayers(const char* name);
  // Places the shown effect icons of an area along its effect row.
  void LayoutEffectRow(PlayerArea& player);
  // The shown effect icon of an effect, or null.
  EffectIcon* FindEffectIcon(uint32_t effectId, int* playerOut = nullptr);
  // "anim_delay" fires "anim_delay_expired" with `argument` after `seconds`.
  void StartAnimDelay(float seconds, const char* argument);
  static bool IsMaleHero(const std::string& deckId, int portraitIndex);

  // vsnprintf into `buffer`, always terminated at the last byte.
  static int FormatBounded(char* buffer, size_t size, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // Tokens up to the next delimiter after their first character; a trailing
  // delimiter adds no empty token.
  static void SplitString(const std::string& text, std::vector<std::string>& out, char delimiter);

  // ---- Frame update (game_screen_update.cpp) -------------------------------

  // ---- Feedback reader (game_screen_reader.cpp) ----------------------------

  // Handles at most one message of the session's queue.
  void ReadGameMessage();
  // What the payload checks of this screen compare with: both decks, both
  // hand sizes, the side swap.
  FeedbackReadContext ReadContext() const;

  // ---- Handlers, one per kind; the player is a screen index ----------------
  // Hand and mulligan (game_screen_hand.cpp).
  void ProcessOpeningHand(int player, const OpeningHandPayload& payload);    // 1
  void ProcessHandReplaced(int player, const HandReplacedPayload& payload);  // 2
  void ProcessSyncHand(int player, const SyncHandPayload& payload);          // 3
  void ProcessRevealHand(int player, const RevealHandPayload& payload);      // 19
  void ProcessCardChoice(int player, const CardChoicePayload& payload);      // 37
  void ProcessMulliganMark(int player, const MulliganMarkPayload& payload);  // 47
  // Cards (game_screen_cards.cpp).
  void ProcessDrawCard(int player, const DrawCardPayload& payload);          // 4
  void ProcessPlayCard(int player, const PlayCardPayload& payload);          // 7
  void ProcessHideCard(int player, const HandSlotPayload& payload);          // 16
  void ProcessReturnCardToDeck(int player, const HandSlotPayload& payload);  // 17
  void ProcessMoveCardInDeck(int player, const DeckCardPayload& payload);    // 18
  void ProcessCopyCard(int player, const DeckCardPayload& payload);          // 20
  // Combat log (game_screen_log.cpp); kind 36 is the reader's own.
  void ProcessLogValue(int player, const LogValuePayload& payload);  // 32
  void ProcessLogEntry(int player, const LogEntryPayload& payload);  // 35
  // Turns (game_screen_turns.cpp).
  void ProcessStartTurn(int player, const StartTurnPayload& payload);        // 5
  void ProcessEndTurn(int player, const EndTurnPayload& payload);            // 6
  void ProcessOutOfTokens(int player, const BytePayload& payload);           // 29
  void ProcessPassivePlay(int player, const PassivePlayPayload& payload);    // 34
  void ProcessPlayerValues(int player, const PlayerValuesPayload& payload);  // 38
  void ProcessTurnsRemaining(const Int32Payload& payload);                   // 39
  void ProcessDrinks(int player, const BytePayload& payload);                // 45
  // Combat (game_screen_combat.cpp).
  void ProcessWeaponDamage(int player, const ItemSlotPayload& payload);    // 8
  void ProcessDamage(int player, const HitPayload& payload);               // 9
  void ProcessHeal(int player, const HitPayload& payload);                 // 10
  void ProcessCriticalHit(int player, const CriticalHitPayload& payload);  // 11
  void ProcessMiss(int player, const ItemSlotPayload& payload);            // 12
  void ProcessShieldBlock(int player, const ShieldBlockPayload& payload);  // 13
  void ProcessParry(int player, const AmountPayload& payload);             // 14
  void ProcessEvade(int player, const AmountPayload& payload);             // 15
  void ProcessHealth(int player, const AmountPayload& payload);            // 30
  void ProcessRetaliate(int player, const BytePayload& payload);           // 46
  // Game over (game_screen_game_over.cpp).
  void ProcessGameOver(int player, const GameOverPayload& payload);  // 31
  // Resignation, perks, items and emotes (game_screen_players.cpp).
  void ProcessResign(int player, const BytePayload& payload);                  // 33
  void ProcessClassAchievement(int player, const Int32Payload& payload);       // 40
  void ProcessPerkActivated(int player, const PerkActivatedPayload& payload);  // 41
  void ProcessItemActivated(int player, const ItemActivatedPayload& payload);  // 42
  void ProcessPerkTriggered(int player, const PerkTriggeredPayload& payload);  // 43
  void ProcessEmote(int player, const BytePayload& payload);                   // 44
  // False when the hero has no emotes of the type.
  bool ShowEmote(int area, int type);
  void ShowOpeningEmote();
  void StartGameOverSparkles();
  // Effects (game_screen_effects.cpp).
  void ProcessEffectAdded(int player, const EffectAddedPayload& payload);        // 21
  void ProcessEffectRemoved(int player, const EffectIdPayload& payload);         // 22
  void ProcessEffectTriggered(int player, const EffectIdPayload& payload);       // 23
  void ProcessEffectPulse(int player, const EffectIdPayload& payload);           // 24
  void ProcessEffectDuration(int player, const EffectDurationPayload& payload);  // 25
  void ProcessEffectValue(int player, const EffectValuePayload& payload);        // 26
  // The card ("deck/card name", type 0), item (1) or perk (2) of an effect;
  // null when it does not resolve.
  static const Action* FindEffectAction(int type, const std::string& id);
  // Takes an icon in use out of the area's row; the later ones move down.
  void RemoveEffectIcon(int player, EffectIcon* icon);
  void RemoveEffectIcon(const char* path);

  // ---- Hand and cards (game_screen_hand.cpp, game_screen_cards.cpp) --------

  // Shows a hand card record for each card of the area's hand.
  void RefreshHandCards(int player, const std::vector<HandCardRecord>& hand);
  // Whether the area's hand shows its faces (revealed, or local and either
  // the other side is not, or it is the active player).
  bool HandFacesShown(int player) const;
  void ShowMulligan(int player);
  void ResetHandCards();
  // Lays the hand's slots out for the cards it holds, side by side or
  // overlapping over its row (LayOutHandRow); with `move`
  // the cards at rest whose slot moved fly there.
  void LayOutHand(int player, bool move);
  // Each card of the hand drawn over its left neighbour again, as after a
  // card enlarged over the others goes back.
  void RestackHand(int player);
  CardVisual* FindHandCard(int numericId, int player);
  // Takes the card at `slot` (0-based) out of the hand; the later ones move
  // down. Null for a slot outside the hand.
  CardVisual* RemoveHandCard(int player, int slot);

  // ---- Combat log and spent tokens (game_screen_log.cpp) -------------------

  void AppendLogEntry(const LogEntryDesc& desc);
  void AddSpentToken(int player, const Card* card, Atlas* atlas, const std::string& cosmeticId,
                     int playValue1, int playValue2);
  void CopySpentToken(SpentToken& destination, const SpentToken& source, bool transform);

  // ---- Tooltips, log selection and copy, enlarged tokens -------------------
  // (game_screen_tooltips.cpp; the log's copies in game_screen_log.cpp)

  // The events of the board's tooltips, the log's interaction and the spent
  // tokens; false for any other name.
  bool ProcessTooltipMessage(const char* name, const char* args, const char* sender);
  void ShowAvatarTooltip(const char* sender);
  void ShowSpecialStateTooltip(const char* sender);
  void ShowDeckTooltip(const char* sender);
  void ShowItemTooltip(const char* sender);
  void ShowEffectTooltip(const char* sender);
  void ShowShieldTooltip(const char* sender);
  void ShowEffectFeedbackTooltip(const char* sender);
  void ShowPerkTooltip(const char* sender);
  void ShowSpentToken(const char* sender);
  void ShowPlayedToken(const SpentToken& token);
  // A stat line's value: green above its base, red below, each with the base
  // in brackets; alone when equal.
  static void AppendStatValue(TextAreaBuffer& text, int shown, int base, const char* suffix);
  void SelectLogAction(const char* sender);
  void SetLogCopyButtonEnabled(Entity* button, bool enabled);
  void CopyLogAction();
  void CopyLogTurn();
  void CopyLogAll();
  const Popup& GetTooltipPopup() const { return m_tooltipPopup; }
  int32_t GetLogSelectedAction() const { return m_logSelectedAction; }
  CardVisual* GetPlayedTokenInstance() const { return m_playedTokenInstance; }

  // ---- Turns (game_screen_turns.cpp) ---------------------------------------

  void UpdateActionPoints(int player);
  void UpdateEndTurnButton(int player);
  void ShowEndTurnWaiting();
  void StraightenPlayerArea(int player);
  void UpdatePassivePlayLabel();

  // ---- Combat (game_screen_combat.cpp) -------------------------------------

  // The attack state of a weapon by its class; "magic_damage" for none.
  static const char* AttackStateFor(const Item* item);
  void LaunchAttackAnimation(const Vector2& start, const Vector2& end, const char* state);
  void LaunchDamageBolt(const Vector2& start, const Vector2& end, const char* state);
  void ShowFloatingSplash(const Vector2& position, const char* name);
  Vector2 BlazonCentre(int player);
  Vector2 ItemCentre(int player, int slot);
  bool IsLocalGame() const;

  // ---- Game over (game_screen_game_over.cpp) -------------------------------

  // One reward box of the game-over screen.
  struct RewardBox {
    Entity* root = nullptr;
    Sprite* ratingIcon = nullptr;
    TextArea* ratingValue = nullptr;
    Sprite* rankIcon = nullptr;
    PerkIcon perkIcon;
    TextArea* description = nullptr;
    Sprite* boosterIcon = nullptr;
    Entity* questCompleted = nullptr;
    Sprite* arenaIcon = nullptr;
    Entity* countIcon = nullptr;
    ItemFrame* itemFrame = nullptr;
  };
  RewardBox& CreateRewardBox(int type);
  void AddReward(const RewardRecord& reward);
  void TrackGoldEarned(int amount, const char* source);
  void UpdateGameOverAchievements(int health, int healthMax);
  // The store's purchase callback: a bought gold booster lights the
  // game-over box's booster icon.
  void OnGoldBoosterUpdated(const JsonValue& reply);
  Store* GetStore() const { return m_store.get(); }
  void ShowWebError(const std::string& text);
  // `state`: the application's sponsored-video state.
  void HandleSponsoredVideoResult(int32_t state);
  void OnClaimAdRewardFinished(const JsonValue& reply);
  // The reveal of the boxes: the flag has dropped, a box has arrived, the
  // column has slid up.
  void OnGameOverFlagDropped();
  void OnRewardBoxArrived();
  void OnRewardBoxesSlidUp();
  const std::vector<RewardBox>& GetRewardBoxes() const { return m_rewardBoxList; }
  int32_t GetCurrentRewardBox() const { return m_currentRewardBox; }
  Entity* GetGoldBoostIndicator() const { return m_goldBoostIndicator; }
  const std::array<std::string, 2>& GetGameOverSparkles() const { return m_gameOverSparkles; }
  bool IsGameOverPending() const { return m_gameOverPending; }
  Entity* GetWatchAdRoot() const { return m_watchAdRoot; }
  const Popup& GetAdRewardPopup() const { return m_adRewardPopup; }
  bool IsAdRewardPending() const { return m_adRewardPending; }
  void SetAdRewardPending(bool pending) { m_adRewardPending = pending; }
  void SetStartTime(uint64_t time) { m_startTime = time; }

  // ---- Tutorial overlay (game_screen_tutorial.cpp; the script methods of
  // "corveline.GameScreen" in game_screen_script.cpp) -----------------------

  // The methods the class registration gives scripts.
  static const luaL_Reg* ScriptMethods();
  static int LuaShowTutorialTooltip(lua_State* luaState);
  static int LuaHideTutorialTooltip(lua_State* luaState);
  static int LuaPeekGameFeedback(lua_State* luaState);
  static int LuaPeekGameFeedbackArgs(lua_State* luaState);
  static int LuaShowTutorialArrow(lua_State* luaState);
  static int LuaHideTutorialArrow(lua_State* luaState);
  // The text's font size by its length in bytes: 110, 90 from 50, 75 past 160.
  static int TutorialTextSize(size_t bytes);
  // False (logged, nothing shown) when the anchor path names no board entity.
  bool ShowTutorialTooltip(const std::string& title, const std::string& text,
                           const std::string& anchor, const std::string& highlight,
                           const std::string& item1, const std::string& item2, int actionIcon,
                           bool showNext, bool hideEndTurnGlow);
  void HideTutorialTooltip();
  // Fits the tooltip's box to what it shows: the text, picture, items, NEXT.
  void FitTutorialPopup();
  // The tutorial arrow's extent in board units, bob included (left, top,
  // right, bottom); all zero while it is hidden.
  Vector4 TutorialArrowBox() const;
  void PlaceUnanchoredTutorialHint();
  void SetTutorialActionIcon(int kind);
  // "" clears every highlight.
  void SetTutorialHighlight(const std::string& keyword);
  // A board entity path or "tutarrow_CARD" and a card number from 1; false
  // (logged, the arrow left as it was) when that names nothing.
  bool ShowTutorialArrow(const std::string& anchor);
  void HideTutorialArrow();
  // Puts the shown arrow at its anchor again, where the anchor or the
  // pointed token lies now (after a resize or a re-laid hand).
  void ReplaceTutorialArrow();
  // The arrow's place and turn for an anchor; false when it names nothing.
  bool TutorialArrowPlace(const std::string& anchor, Vector2* position, float* rotation);
  // The place and turn of an arrow at a hand token of `slot` (from 0): from
  // above where that is clear of the deck, the end-turn button and the
  // window's edges, else turned aside until it is.
  void PointTutorialArrowAtCard(int slot, Vector2* position, float* rotation);
  // The kind and player (as sent, from 1) of the next message not yet read.
  bool PeekFeedback(int* kind, int* player) const;
  // The little-endian number of 1, 2 (unsigned) or 4 (signed) bytes at a
  // payload offset; false for no message or a read outside the payload.
  bool PeekFeedbackArg(int64_t offset, int size, int64_t* value) const;
  const TutorialPopup& GetTutorialPopup() const { return m_tutorialPopup; }

  // ---- Input and interface events (game_screen_input.cpp) ------------------

  void ProcessCardPressed(CardVisual* card);
  void ProcessCardPlayed(CardVisual* card);
  // The mouse rests on a hand card of a local player whose tokens show: it
  // grows over the others until the mouse leaves or it is played.
  void EnlargeHandCard(CardVisual* card);
  void EndEnlargedHandCard(CardVisual* card);
  void ShowCardChoice(CardVisual* card);
  void CloseCardChoice(bool goBack);
  void AskBeforeLeaving(int message);
  void ProcessItemPressed(const char* sender);
  void ShowItemQueued(const char* sender);
  void AcceptHand();
  void EndTurn(bool automatic);
  void SpendActionPoints(int player, int cost);
  void ShowBugReport(bool userReport);
  void CloseOptions();
  bool ReplayStep();
  void ShowTapEffect();
  void ProcessCardArrived(CardVisual* card);
  void SetEffectShown(const char* sender, bool shown);
  void HideEmoteChoices();
  // The development hook (PELLUX_AUTOPLAY): the local side plays to win, one
  // action a step through the same path as the player's drags and clicks:
  // the first action of the turn's best plan (ChooseAutoPlayMove), else the
  // end of its turn.
  void AutoPlayStep();

  // ---- What tests and the tools read ---------------------------------------

  GameSession* GetSession() const { return m_session; }
  bool IsLayerOn(uint32_t layer);
  PlayerArea& GetPlayer(int index) { return m_players[index]; }
  const PlayerArea& GetPlayer(int index) const { return m_players[index]; }
  bool IsLocalSecond() const { return m_localIsSecond; }
  bool AreBothPlayersLocal() const { return m_bothPlayersLocal; }
  bool IsWaitingForFeedback() const { return m_waitingForFeedback; }
  bool IsTurnEndSent() const { return m_turnEndSent; }
  float GetFeedbackWaitTime() const { return m_feedbackWaitTime; }
  int32_t GetGamePhase() const { return m_gamePhase; }
  int32_t GetActivePlayer() const { return m_activePlayerIdx; }
  // The number of the turn that started last; 0 before the first.
  int32_t GetTurnNumber() const { return m_turnNumber; }
  uint32_t GetMulliganRejectMask() const { return m_mulliganRejectMask; }
  float GetTurnTime() const { return m_turnTime; }
  float GetMulliganTime() const { return m_mulliganTime; }
  bool IsLeaving() const { return m_leaving; }
  bool IsErrorShown() const { return m_errorShown; }
  const std::deque<DeferredMessage>& GetDeferredMessages() const { return m_deferredMessages; }
  int32_t GetNumSpentTokens() const { return m_numSpentTokens; }
  const SpentToken& GetSpentToken(int i) const { return m_spentTokens[i]; }
  const std::vector<LogTurnEntry>& GetLogTurnEntries() const { return m_logTurnEntries; }
  const std::vector<LogActionEntry>& GetLogActionEntries() const { return m_logActionEntries; }
  Sprite* GetBackground() const { return m_gameBg; }
  Entity* GetMusic() const { return m_music; }
  CardVisual* GetCardAlternative() const { return m_cardAlternative; }
  CardVisual* GetCardShowingChoice() const { return m_cardShowingChoice; }
  CardVisual* GetRemotePlayedCard() const { return m_remotePlayedCard; }
  TextArea* GetMulliganTimer() const { return m_mulliganTimer; }
  Entity* GetTurnExpiringSound() const { return m_turnExpiringSound; }
  const OptionsDialog& GetOptionsDialog() const { return m_optionsDialog; }
  const Popup& GetConnPopup() const { return m_connPopup; }
  uint64_t GetMessagesRead() const { return m_messagesRead; }
  uint64_t GetMessagesSkipped() const { return m_messagesSkipped; }
  // Test and tool hooks: what the turn handlers and completion events set.
  void SetGamePhase(int32_t phase) { m_gamePhase = phase; }
  void SetActivePlayer(int32_t player) { m_activePlayerIdx = player; }
  void SetWaitingForFeedback(bool waiting) {
    m_waitingForFeedback = waiting;
    m_feedbackWaitTime = 0.0f;
  }
  void SetTurnTime(float seconds) { m_turnTime = seconds; }
  void SetMulliganTime(float seconds) { m_mulliganTime = seconds; }
  void SetAutoPlay(bool on) { m_autoPlay = on; }

 private:
  Entity* LayerRoot(uint32_t layer);
  void SetLayerOn(uint32_t layer, bool on);
  // The layers that open over the whole board: the game over, the combat
  // log, the store, the options and the connection popups.
  static bool IsPopupLayer(uint32_t layer);
  bool PopupLayerOn();
  void UpdateTutorialShown();
  // A fatal assertion naming `what` when the path is missing.
  Entity* Require(Entity* parent, const char* path, const char* what);
  template <typename T>
  T* RequireAs(Entity* parent, const char* path, const char* what);
  void BindEntities();
  void BindTutorialPopup();
  void BindOptions();
  void SetUpVersusEntry();
  void SetUpEmoteChoices();
  void SetUpSpentTokens();
  CardVisual* LoadCard(Entity* parent, const std::string& name);
  // Starts the fade and hands the duel back to the menu.
  void LeaveDuel(bool skipResult);
  void ShowReconnectPopup();
  void ShowConnPopup(const TextAreaBuffer& text, int width, int height);
  void FinishReconnect();
  void UpdateTimers(float seconds);
  // The reader's dispatch of a checked message; false for a kind without a
  // handler.
  bool DispatchMessage(const FeedbackMessage& message);
  // The check a checked message fails against the screen's state, or null.
  const char* ScreenCheck(const FeedbackMessage& message) const;
  void SetWaiting();
  PlayerArea* AreaOf(int player);

  // ---- Combat log, hand and card helpers (game_screen_log.cpp,
  // game_screen_hand.cpp, game_screen_cards.cpp) ----------------------------
  // The session's name of a game player; empty for none.
  std::string LogPlayerName(int gamePlayer) const;
  void AppendLogTurn(const LogEntryDesc& desc, int gamePlayer);
  void AppendLogAction(const LogEntryDesc& desc);
  // False when the line was refused (no turn block yet).
  bool AppendLogFeedback(const LogEntryDesc& desc, int gamePlayer);
  void UpdateLogScroll(bool scrolledUp);
  // The card at a 1-based index of the area's deck, or null outside it.
  static const Card* DeckCard(const PlayerArea& area, int cardIndex);
  // The area's next hand slot, shown on the board; null when the hand is full.
  CardVisual* AddHandCard(int player);
  // Where a card named by a source position byte starts (MoveCardInDeck,
  // CopyCard); 254, the player's own deck, only for a copy.
  Vector2 CardSourcePosition(int player, int source, bool copy);

  GameSession* m_session;
  PlayerArea m_players[2];
  bool m_bothPlayersLocal = false;
  bool m_localIsSecond = false;
  bool m_showOpeningEmote = false;
  std::array<CardVisual*, kNumBufferCards> m_bufferCards{};
  int32_t m_nextBufferCard = 0;
  PCG32 m_emoteRandom;
  Sprite* m_gameBg = nullptr;
  Sprite* m_modalEventBg = nullptr;
  Sprite* m_optionsBg = nullptr;
  Sprite* m_gameOverBg = nullptr;
  Sprite* m_logBg = nullptr;
  Sprite* m_fader = nullptr;
  Entity* m_versusBanner = nullptr;
  Entity* m_mulliganContinueBtn = nullptr;
  Entity* m_mulliganBanner = nullptr;
  TextArea* m_mulliganTimer = nullptr;
  Entity* m_mulliganWaitingOpponent = nullptr;
  Entity* m_mulliganTutorialText = nullptr;
  Entity* m_startTurnBanner = nullptr;
  Entity* m_attackAnimations = nullptr;
  CardVisual* m_cardAlternative = nullptr;
  CardVisual* m_playedTokenInstance = nullptr;
  std::array<SpentToken, NUM_SPENT_TOKENS> m_spentTokens{};
  std::vector<LogTurnEntry> m_logTurnEntries;
  std::vector<LogActionEntry> m_logActionEntries;
  std::vector<LogEffectFeedbackEntry> m_logFeedbackEntries;
  int32_t m_numSpentTokens = 0;
  Entity* m_soundPlayer = nullptr;
  Atlas* m_itemsAtlas = nullptr;
  Entity* m_logRoot = nullptr;
  ScrollView* m_logScroll = nullptr;
  ScrollBar* m_logScrollBar = nullptr;
  Entity* m_logCopyActionBtn = nullptr;
  Entity* m_logCopyTurnBtn = nullptr;
  Entity* m_logCurrentTurnRoot = nullptr;
  Entity* m_logCurrentActionRoot = nullptr;
  // Lines of effects the rules add before the first turn (the crusader's
  // opening Bulwark): the first turn block takes them.
  std::vector<LogEntryDesc> m_logOpeningLines;
  int32_t m_logSelectedAction = -1;
  Popup m_tooltipPopup;
  TutorialPopup m_tutorialPopup;
  bool m_tutorialHintUnanchored = false;
  // What the shown arrow points at; "" while it is hidden.
  std::string m_tutorialArrowAnchor;
  Entity* m_animDelay = nullptr;
  TimerProcess* m_animDelayTimer = nullptr;
  Entity* m_dmgSplashRoot = nullptr;
  TextArea* m_dmgSplashText = nullptr;
  Entity* m_dmgSound = nullptr;
  Entity* m_dmgFireSound = nullptr;
  Entity* m_healSplashBg = nullptr;
  TextArea* m_healSplashText = nullptr;
  Entity* m_floatingSplashRoot = nullptr;
  Sprite* m_floatingSplashImg = nullptr;
  Entity* m_floatingSplashSound = nullptr;
  Entity* m_critTargetSplash = nullptr;
  Entity* m_critTargetBlood = nullptr;
  Entity* m_turnTimer = nullptr;
  Entity* m_timerWheel = nullptr;
  Sprite* m_timerGlow1 = nullptr;
  Sprite* m_timerGlow2 = nullptr;
  Entity* m_turnExpiringSound = nullptr;
  Entity* m_damageBolt = nullptr;
  TextArea* m_passivePlayLabel = nullptr;
  Entity* m_rewardBoxesAnchor = nullptr;
  Entity* m_music = nullptr;
  AnimationProcess* m_rewardSlideCurve = nullptr;
  AnimationProcess* m_rewardAwayCurve = nullptr;  // "disappear"
  static constexpr float kRewardColumnAway = 1600.0f;
  float m_rewardBoxSpacing = 0.0f;
  OptionsDialog m_optionsDialog;
  bool m_emotesMuted = false;
  Entity* m_emoteBackground = nullptr;
  EmotesDialog m_emotesDialog;
  Entity* m_chatButton = nullptr;
  SettingsDialog m_settingsDialog;
  Popup m_connPopup;
  Entity* m_connCloseButton = nullptr;
  ReconnectPopup m_reconnectPopup;
  // Where each blazon anchor sits in its edge group, for its return from
  // the versus entry's slide.
  std::array<Vector3, 2> m_blazonAnchorHome{};
  Vector2 m_mulliganFirstCardPos;
  Vector2 m_mulliganLastCardPos;
  // Layer 5's "store" root and the store over it (the game-over booster).
  Entity* m_storeRoot = nullptr;
  std::unique_ptr<Store> m_store;
  Entity* m_watchAdRoot = nullptr;
  Popup m_adRewardPopup;
  Entity* m_bugButton = nullptr;
  Entity* m_logButton = nullptr;
  bool m_adRewardPending = false;
  std::array<Entity*, kNumTapEffects> m_tapEffect{};
  int32_t m_nextTapEffect = 0;
  int32_t m_gamePhase = GamePhase_Mulligan;
  int32_t m_activePlayerIdx = 0;
  int32_t m_turnNumber = 0;
  uint32_t m_mulliganRejectMask = 0;
  CardVisual* m_cardShowingChoice = nullptr;
  CardVisual* m_enlargedHandCard = nullptr;
  CardVisual* m_remotePlayedCard = nullptr;
  int32_t m_remotePlayValue = 0;
  uint64_t m_startTime = 0;
  float m_turnTime = -1.0f;
  float m_mulliganTime = -1.0f;
  const uint8_t* m_msgPtr = nullptr;
  const uint8_t* m_msgEnd = nullptr;
  std::vector<Entity*> m_rewardBoxes;
  std::vector<RewardBox> m_rewardBoxList;
  int32_t m_currentRewardBox = 0;
  bool m_gameOverPending = false;
  Entity* m_goldBoostIndicator = nullptr;
  std::string m_turnsRemainingText;
  // The count of the last turns-remaining message; -1 before any.
  int32_t m_turnsRemaining = -1;
  bool m_wasReplayingReconnect = false;
  std::array<std::string, 2> m_gameOverSparkles;
  // (hand card, new card index from 0) on their way back to the deck.
  std::vector<std::pair<CardVisual*, int>> m_mulliganAnims;
  std::deque<DeferredMessage> m_deferredMessages;
  bool m_leaving = false;
  bool m_waitingForFeedback = false;
  // Set once this turn's end went to the session, until the next turn starts:
  // a second press in between would reach the rules as an end out of turn.
  bool m_turnEndSent = false;
  bool m_errorShown = false;
  // Prepared by the damage handler for "magic_bolt_arrived".
  int32_t m_damageTarget = 0;
  int32_t m_damageHealthBefore = 0;
  int32_t m_damageHealthAfter = 0;
  int32_t m_damageHealthMax = 0;
  float m_feedbackWaitTime = 0.0f;

  // Counters of the reader (benchmarks and tests).
  uint64_t m_messagesRead = 0;
  uint64_t m_messagesSkipped = 0;
  // PELLUX_AUTOPLAY: the local side plays by itself.
  bool m_autoPlay = false;
  // Bit per screen area: its opening hand was accepted by the hook.
  uint32_t m_autoPlayAccepted = 0;
  // The items autoplay pressed this turn (a refused one is not pressed again).
  uint32_t m_autoPlayItemsTried = 0;
  float m_autoPlayWait = 0.0f;
  // The effects and out-of-tokens hits the board showed, for the hook.
  AutoPlayBoard m_autoPlayBoard;
};
