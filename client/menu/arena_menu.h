// Arena tickets: the arena submenu with the selected hero's three fixed arena
// sets, the ticket slider (one notch per offer, numbered in Roman numerals),
// buying a ticket for gold ("buyArenaTicket") or cancelling it
// ("cancelArenaTicket"), and the start of an arena game (game mode 5)
// through the online menu's matchmaking.
//
// The offers ("getArenaTickets") outlive the menu screen: a duel rebuilds the
// menu, and the list stays good for 600 seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/menu/menu_replies.h"
#include "engine/render/text_markup.h"
#include "engine/support/json.h"
#include "engine/support/vector_math.h"

struct luaL_Reg;
class Entity;
class MenuScreen;
class PlayerConfig;
class TextArea;
struct ArenaSet;

// The ticket offers of the run and the clock value of their arrival (0 = stale).
extern std::vector<ArenaOffer> g_arenaTickets;
extern uint64_t g_arenaTicketsTime;

class ArenaMenu {
 public:
  static constexpr int kNumArenaSets = 3;
  static constexpr double kTicketsMaxAgeSeconds = 600.0;
  static constexpr int kSetTooltipTextSize = 30;

  explicit ArenaMenu(MenuScreen& menu) : m_menu(menu) {}

  void Bind();
  // "enter_arena" checks the list's age; the return after a duel does not.
  void OpenArena(bool checkAge);
  void EnterArenaMenu();
  void ShowArenaSets();
  void ShowArenaTicket(bool moveCursor);
  void SnapTicketCursor();
  // The dragged cursor let go: it settles on the nearest notch.
  void CursorReleased();
  void SelectTicketAt(float x);
  void SetArenaPaymentMethod(const char* name);
  // "arena_select_set": the set number after the sender's last "_".
  void SelectSet(const char* sender);
  // A set card under the pointer or pressed: the menu's tooltip says what
  // the set holds (its items and perk).
  void ShowSetTooltip(const char* sender);
  // The set number of a card's sender ("...arena_set_N..."), -1 for none.
  static int SetOfSender(const char* sender);
  static void BuildSetText(TextAreaBuffer& text, const ArenaSet& set);
  void BuyTicket();
  void CancelTicket();
  void StartArenaGame();
  // The ticket slider's range for the cursor script: start x, and the x of
  // the last notch (the start again with fewer than two tickets).
  void GetCursorLimits(float* first, float* last) const;
  // The matchmaking loadout: only the hero, as "<hero>:<set>"; records the
  // owned ticket and the set in the application.
  void FillArenaConfig(PlayerConfig* config);

  static std::string ToRomanNumeral(int number);
  // "GetArenaTicketCursorLimits", "ArenaTicketCursorMoved" and
  // "ArenaTicketSelectorClicked" of the "corveline.MenuScreen" script class.
  static const luaL_Reg* GetScriptMethods();

  int GetSelectedSet() const { return m_selectedSet; }
  int GetSelectedTicket() const { return m_selectedTicket; }
  bool PaysWithGold() const { return m_payWithGold; }
  float GetNotchSpacing() const { return m_notchSpacing; }
  float GetCursorStartX() const { return m_cursorStartX; }
  Entity* GetNotchGroup() const { return m_ticketNotches; }
  Entity* GetTicketCursor() const { return m_ticketCursor; }
  Entity* GetBuyButton() const { return m_buyTicketButton; }
  Entity* GetCancelButton() const { return m_cancelTicketButton; }
  Entity* GetPlayButton() const { return m_playButton; }
  TextArea* GetPriceValue() const { return m_priceValue; }
  TextArea* GetRewardValue() const { return m_rewardValue; }
  TextArea* GetSetName(int index) const { return m_setNames[index]; }
  const TextAreaBuffer& GetGoldPriceText() const { return m_goldPriceText; }
  const Vector4& GetBuyTextColour() const { return m_buyTextColour; }

 private:
  void ArenaTicketsDownloaded(JsonValue& reply, const std::string& status);
  // The index of the ticket the player holds, -1 for none; a ticket the
  // offers do not hold is refused (logged) and reads as none.
  int OwnedTicket() const;
  // Whether the selected hero has the sets the arena shows; logged when not.
  bool HeroHasArenaSets() const;
  void BuyArenaTicketReqFinished(JsonValue& reply, const std::string& status);
  void CancelArenaTicketReqFinished(JsonValue& reply, const std::string& status);
  int TicketCount() const;
  // The account's ticket, price, reward and gold; refusals logged.
  ArenaState State() const;
  void SetStat(const char* name, int64_t value);

  MenuScreen& m_menu;
  Entity* m_panel = nullptr;
  Entity* m_playContainer = nullptr;
  Entity* m_playButton = nullptr;
  Entity* m_setBackgrounds[kNumArenaSets] = {};
  Entity* m_setIcons[kNumArenaSets] = {};
  TextArea* m_setNames[kNumArenaSets] = {};
  Entity* m_ticketNotches = nullptr;
  Entity* m_ticketCursor = nullptr;
  TextArea* m_priceValue = nullptr;
  TextArea* m_rewardValue = nullptr;
  Entity* m_buyTicketButton = nullptr;
  Entity* m_cancelTicketButton = nullptr;
  Entity* m_soundPlayer = nullptr;
  TextArea* m_goldField = nullptr;

  int m_selectedSet = 0;
  int m_selectedTicket = 0;
  bool m_payWithGold = true;
  float m_notchSpacing = 0.0f;
  float m_cursorStartX = 0.0f;
  TextAreaBuffer m_goldPriceText;
  TextAreaBuffer m_storePriceText;
  Vector4 m_buyTextColour{1.0f, 0.66f, 0.0f, 1.0f};
};
