// The combat log and the spent-token pile of the duel screen.
//
// The log is a column of turn blocks in the log layer's scroll view; each
// block holds the turn's action boxes (a token played, an item used) and the
// feedback lines logged outside them, and each box its own feedback lines.
// Every entry is laid out once, when it is added, and each keeps a plain copy
// for the clipboard; every line also goes to the program log after "[GAME] ".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "client/app/item_frame.h"
#include "client/duel/combat_log_text.h"
#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "client/duel/table_layout.h"
#include "client/sessions/game_session.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/scroll_bar.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/platform/log.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/cosmetics.h"
#include "game/deck.h"
#include "game/item.h"
#include "game/perk.h"
#include "game/play_material_db.h"

namespace {

// The scroll view follows new entries unless the player has scrolled up by
// more than this.
constexpr float kFollowSlack = 10.0f;
// Space between blocks, and below the last child of a block or box.
constexpr float kBlockGap = 5.0f;
// Added to the height of every feedback line, inside a box or outside one, so that lines stacked
// under each other don't touch.
constexpr float kLineGap = 2.0f;

// A colour value of the description; white (with an error line) when the
// data lacks it.
Vector4 ColorValue(Entity* entity, const char* name) {
  // The channel's value is an untyped pointer, so the type test has to come before the cast.
  AnimationChannel channel = entity->FindChannel(name);
  if (!channel.IsValid() || channel.type != ChannelType_Vector4) return {1.0f, 1.0f, 1.0f, 1.0f};
  return *static_cast<const Vector4*>(channel.value);
}

// Gives 0 when the data lacks the value or holds another type. A line outside a box then sits at x
// 0.
float FloatValue(Entity* entity, const char* name) {
  AnimationChannel channel = entity->FindChannel(name);
  if (!channel.IsValid() || channel.type != ChannelType_Float) return 0.0f;
  return *static_cast<const float*>(channel.value);
}

// Takes the session's player index, not the screen's. Everything but 1, including an index out of
// range, gets the first player's colour.
const char* GameColorName(int gamePlayer) { return gamePlayer == 1 ? "p2_color" : "p1_color"; }

// An entity that isn't a Sprite measures 0, and SetHeight leaves it as it is. The stacking
// arithmetic below therefore relies on blocks, boxes and border parts being sprites in their
// layout files.
float Height(Entity* entity) {
  auto* sprite = dynamic_cast<Sprite*>(entity);
  return sprite ? sprite->GetSize().y : 0.0f;
}

void SetHeight(Entity* entity, float height) {
  if (auto* sprite = dynamic_cast<Sprite*>(entity)) {
    sprite->SetSize({sprite->GetSize().x, height});
  }
}

// Moves one axis and keeps the others, so x and the depth set in the layout file survive. SetX
// does the same for the other axis.
void SetY(Entity* entity, float y) {
  Vector3 position = entity->GetPosition();
  position.y = y;
  entity->SetPosition(position);
}

void SetX(Entity* entity, float x) {
  Vector3 position = entity->GetPosition();
  position.x = x;
  entity->SetPosition(position);
}

void SetText(TextArea* area, const TextAreaBuffer& text) { area->SetText(text.bytes); }

// Stretches the selection border's sides to the box's height.
void FitSelectionBorder(Entity* box) {
  // Top and bottom keep their heights and the sides take what is left. In a box 100 high with
  // edges of 4 each, the sides become 92, and the bottom edge moves to 92 below the top of the
  // left side. Has to run again each time the box grows, after its new height is set.
  Entity* selBorderRoot = box->FindChild("sel_border");
  PCHECK(selBorderRoot);
  Entity* selBorderTop = selBorderRoot->FindChild("top");
  Entity* selBorderLeft = selBorderRoot->FindChild("left");
  Entity* selBorderRight = selBorderRoot->FindChild("right");
  Entity* selBorderBottom = selBorderRoot->FindChild("bottom");
  PCHECK(selBorderTop && selBorderLeft && selBorderRight && selBorderBottom);
  const float side = Height(box) - Height(selBorderTop) - Height(selBorderBottom);
  SetHeight(selBorderLeft, side);
  SetHeight(selBorderRight, side);
  SetY(selBorderBottom, selBorderLeft->GetPosition().y + side);
}

}  // namespace

// ---- Names ---------------------------------------------------------------------------

std::string GameScreen::LogPlayerName(int gamePlayer) const {
  // An index other than 0 or 1 gives an empty name, so callers can pass a converted index without
  // testing it first.
  if (gamePlayer != 0 && gamePlayer != 1) return {};
  return m_session->playerInfo(gamePlayer).name;
}

// ---- AppendLogEntry ---------------------------------------------------------------------

void GameScreen::AppendLogEntry(const LogEntryDesc& desc) {
  ScrollView* scroll = m_logScroll;
  // Measured before anything is added, because the new entry makes the content longer and would
  // make a view at the bottom look scrolled up. With content 500 and window 300 the bottom offset
  // is 200: an offset of 195 still follows, 190 or less doesn't. Content shorter than the window
  // gives a negative limit, so an offset of 0 follows.
  const bool scrolledUp = m_logCurrentTurnRoot != nullptr &&
                          scroll->GetOffset().y <=
                              scroll->GetContentSize().y - scroll->GetWindowSize().y - kFollowSlack;
  // Two numberings are in use: desc.player indexes the screen's m_players, while names and colours
  // go by the session's index. Mixing them up would credit the wrong player.
  const int gamePlayer = ToSessionPlayer(desc.player);

  switch (desc.type) {
    case LogEntryType_StartTurn:
      AppendLogTurn(desc, gamePlayer);
      // Lines held back until there was a turn are added now, after AppendLogTurn, since feedback
      // is refused without a turn block. The exchange empties the list first, so each line is
      // replayed once.
      for (const LogEntryDesc& line : std::exchange(m_logOpeningLines, {})) {
        AppendLogFeedback(line, ToSessionPlayer(line.player));
      }
      break;
    case LogEntryType_PlayToken:
    case LogEntryType_UseItem:
      // An action box can only be placed in a turn block, and AppendLogAction relies on this test
      // for both the block and the turn's entry.
      if (m_logCurrentTurnRoot == nullptr) {
        PLOG_ERROR("Got new log entry without a turn entry (type %d).",
                   static_cast<int>(desc.type));
        return;
      }
      AppendLogAction(desc);
      break;
    case LogEntryType_EffectFeedback:
      // A refused line has added nothing, so there is nothing to scroll to.
      if (!AppendLogFeedback(desc, gamePlayer)) return;
      break;
    case LogEntryType_EndTurn: {
      // The game server decides when turns end; one before any start is its fault.
      if (m_logTurnEntries.empty()) {
        PLOG_ERROR("Got an end of turn without a turn entry.");
        return;
      }
      // The turn number comes from the entry that was started, not from desc. The line goes to the
      // copy text and the program log but gets no entity on screen.
      LogTurnEntry& turn = m_logTurnEntries.back();
      std::string line = TurnEndLine(turn.turn, LogPlayerName(gamePlayer));
      PLog("[GAME] %s", line.c_str());
      turn.trailerText += line + "\n";
      // Closes the open box: feedback arriving after the end of the turn goes into the turn block
      // instead of the last action.
      m_logCurrentActionRoot = nullptr;
      break;
    }
    default:
      break;
  }
  UpdateLogScroll(scrolledUp);
}

// Blocks are stacked downwards, so the bottom of the last one is the height of the whole content.
// A block at 400 with height 250 gives 650; in a window of 500 the bar then ranges to 150. Content
// that fits gives a range of 0, not a negative one.
void GameScreen::UpdateLogScroll(bool scrolledUp) {
  if (m_logCurrentTurnRoot == nullptr) return;
  ScrollView* scroll = m_logScroll;
  Vector2 content = scroll->GetContentSize();
  content.y = m_logCurrentTurnRoot->GetPosition().y + Height(m_logCurrentTurnRoot);
  scroll->SetContentSize(content);
  const float range = std::max(0.0f, content.y - scroll->GetWindowSize().y);
  m_logScrollBar->SetMaxPosition(static_cast<int32_t>(range), false);
  if (!scrolledUp) ShowLog();
}

void GameScreen::AppendLogTurn(const LogEntryDesc& desc, int gamePlayer) {
  const std::string name = LogPlayerName(gamePlayer);
  // The turn's boxes are the range from firstAction up to, but not including, endAction in
  // m_logActionEntries. With 7 boxes logged so far both start at 7, an empty range; two more boxes
  // move endAction to 9, which covers 7 and 8.
  const int actions = static_cast<int>(m_logActionEntries.size());
  LogTurnEntry entry;
  entry.turn = desc.turn;
  entry.player = gamePlayer;
  entry.firstAction = entry.endAction = actions;

  // Worked out while m_logCurrentTurnRoot is still the previous block. One at 100 with height 60
  // puts the new block at 165; the first block starts at 0.
  const float y = m_logCurrentTurnRoot != nullptr ? m_logCurrentTurnRoot->GetPosition().y +
                                                        Height(m_logCurrentTurnRoot) + kBlockGap
                                                  : 0.0f;
  Entity* block = Entity::LoadFromFile(GetPackage(), "combat_log_turn.xml", this);
  m_logCurrentTurnRoot = block;
  PCHECK(m_logCurrentTurnRoot);
  char blockName[64];
  std::snprintf(blockName, sizeof blockName, "combat_log_turn_%d_%d", desc.turn, gamePlayer);
  block->SetName(blockName);
  SetY(block, y);
  if (auto* sprite = dynamic_cast<Sprite*>(block)) {
    sprite->SetColor(ColorValue(block, GameColorName(gamePlayer)));
  }
  m_logScroll->AddChild(block);

  auto* turnTitle = dynamic_cast<TextArea*>(block->FindChild("title"));
  PCHECK(turnTitle);
  turnTitle->SetColor(ColorValue(turnTitle, GameColorName(gamePlayer)));
  SetText(turnTitle, TurnTitle(desc.turn, name));

  const std::string line = TurnStartLine(desc.turn, name);
  entry.headerText = line + "\n";
  PLog("[GAME] %s", line.c_str());
  m_logTurnEntries.push_back(std::move(entry));
  // The new turn has no open box yet, so feedback before its first action goes straight into the
  // turn block.
  m_logCurrentActionRoot = nullptr;
}

void GameScreen::AppendLogAction(const LogEntryDesc& desc) {
  // From here on this box is the open one: feedback lines go into it until another action, a new
  // turn or the end of the turn replaces or clears it.
  m_logCurrentActionRoot = Entity::LoadFromFile(GetPackage(), "combat_log_action.xml", this);
  PCHECK(m_logCurrentActionRoot);
  Entity* box = m_logCurrentActionRoot;
  AddLogTurnBlock(box);

  Entity* selBorderRoot = box->FindChild("sel_border");
  Entity* spentTokenRoot = box->FindChild("spent_token");
  auto* actionTitle = dynamic_cast<TextArea*>(box->FindChild("title"));
  PCHECK(selBorderRoot && spentTokenRoot && actionTitle);
  selBorderRoot->SetVisible(false);
  // The size before the entry is added is the index the entry will get. SelectLogAction reads it
  // back from the name, so name and index have to match.
  const std::string boxName = "combat_log_action_" + std::to_string(m_logActionEntries.size());
  box->SetName(boxName.c_str());

  m_logActionEntries.emplace_back();
  // The reference holds only while no further entry is appended to the vector, which nothing below
  // does.
  LogActionEntry& actionEntry = m_logActionEntries.back();
  // The way back from a box to its turn, used by CopyLogTurn.
  actionEntry.turnEntry = static_cast<int>(m_logTurnEntries.size()) - 1;
  actionEntry.selBorder = selBorderRoot;
  actionEntry.usedItem = dynamic_cast<ItemFrame*>(box->FindChild("used_item"));
  PCHECK(actionEntry.usedItem);

  std::string plain;
  if (desc.type == LogEntryType_PlayToken) {
    // The entry's token is first tied to the box's own entities, then filled from the pile's
    // token. The transform is left out: the box keeps its layout position, not the random place
    // and angle of the pile.
    PCHECK(desc.spentToken);
    BindTokenEntities(actionEntry.token, spentTokenRoot);
    spentTokenRoot->SetVisible(true);
    actionEntry.usedItem->SetVisible(false);
    CopySpentToken(actionEntry.token, *desc.spentToken, false);
    const std::string cardName = desc.spentToken->card ? desc.spentToken->card->name : "";
    SetText(actionTitle,
            ActionTitle("Playing Token: ", cardName, ColorValue(actionTitle, "token_color")));
    plain = "Playing token: " + cardName + ".";
  } else {
    spentTokenRoot->SetVisible(false);
    // Both indexes are checked before they reach the arrays; one out of range is treated like an
    // empty slot.
    const Item* item =
        desc.player >= 0 && desc.player < 2 && desc.itemSlot >= 0 && desc.itemSlot < kNumItemSlots
            ? m_players[desc.player].items[desc.itemSlot]
            : nullptr;
    if (item == nullptr) {
      // Nothing to show but that an item was used.
      actionEntry.usedItem->SetVisible(false);
      actionTitle->SetText("Using Item");
      plain = "Using item.";
    } else {
      const char* prefix = nullptr;
      // Defaults shared by the cases below: a trinket changes the display mode to 0, and a shield
      // can replace the value of -1.
      int displayMode = 1;
      int value = -1;
      switch (item->type) {
        case ItemType_Weapon1h:
        case ItemType_Weapon2h:
        case ItemType_WeaponOffhand:
          prefix = "Using Weapon: ";
          break;
        case ItemType_Shield: {
          prefix = "Using Shield: ";
          // The shield's value as its frame shows it now.
          ItemFrame* offHand = m_players[desc.player].blazon.GetItem(1);
          if (offHand && offHand->GetValueLabel()) {
            const std::vector<unsigned char>& text = offHand->GetValueLabel()->GetTextBytes();
            value = std::atoi(std::string(text.begin(), text.end()).c_str());
          }
          break;
        }
        case ItemType_Trinket:
          prefix = "Using Trinket: ";
          displayMode = 0;
          break;
        default:
          // The server named an item without a type; it is still an item.
          prefix = "Using Item: ";
          break;
      }
      actionEntry.usedItem->SetVisible(true);
      actionEntry.usedItem->SetItem(item, displayMode, -1, value, -1, false, 100, true, true);
      SetText(actionTitle, ActionTitle(prefix, item->name, ColorValue(actionTitle, "item_color")));
      plain = "Using item: " + item->name + ".";
    }
  }
  SetLogTurnBlockHeight(Height(box));
  actionEntry.text = plain + "\n";
  PLog("[GAME] %s", plain.c_str());
  // Extends the turn's range over the box just added; without this TurnText would leave it out of
  // the copied turn.
  m_logTurnEntries.back().endAction = static_cast<int>(m_logActionEntries.size());
}

bool GameScreen::AppendLogFeedback(const LogEntryDesc& desc, int gamePlayer) {
  // The source: an effect on the board, else the card, item or perk named.
  std::string sourceName, description;
  // At most one of three picture sources is used further down, tried in this order: the effect's
  // own sprite, an atlas held by pointer, an atlas given by name.
  Atlas* atlas = nullptr;
  // The perk pictures live in an atlas of their own, named rather than held.
  const char* atlasName = nullptr;
  std::string slotName;
  Sprite* effectPicture = nullptr;
  // A null item leaves everything as it was, so callers can set a fallback first and pass a slot
  // that may be empty. The atlas name is cleared because an item's picture comes from the items
  // atlas.
  auto useItemSource = [&](const Item* item) {
    if (item == nullptr) return;
    sourceName = item->name;
    atlas = m_itemsAtlas;
    atlasName = nullptr;
    slotName = item->id;
  };
  const bool hasArea = desc.player == 0 || desc.player == 1;
  // An id of 0 names no effect. When an id is given but no icon is found for it, the source kind
  // and id below are used instead.
  if (EffectIcon* effect = desc.effectId != 0 ? FindEffectIcon(desc.effectId) : nullptr) {
    if (effect->GetAction()) sourceName = effect->GetAction()->name;
    effectPicture = effect->GetIcon();
    const std::vector<unsigned char>& text = effect->GetDescription().bytes;
    description.assign(text.begin(), text.end());
  } else if (desc.sourceKind == ActionType_Card && hasArea) {
    // A card's id is its deck's id and its name: "fire/Spark" splits into "fire" and "Spark".
    // Without a slash the whole id is taken as the deck and the card name is empty.
    const size_t slash = desc.sourceId.find('/');
    const std::string deckId = desc.sourceId.substr(0, slash);
    const std::string cardName = slash == std::string::npos ? "" : desc.sourceId.substr(slash + 1);
    const PlayerArea& own = m_players[desc.player];
    // A player can act with a card from the other deck, so the opponent's area is searched when
    // the deck ids differ. The picture must come from the same owner's atlas. The 1 - desc.player
    // is valid only because hasArea limits the index to 0 and 1.
    const PlayerArea& owner = own.deck && own.deck->id == deckId ? own : m_players[1 - desc.player];
    if (owner.deck) {
      for (const Card& card : owner.deck->cards) {
        if (card.name != cardName) continue;
        sourceName = card.name;
        atlas = owner.cardsAtlas;
        slotName = card.visual;
        break;
      }
    }
  } else if (desc.sourceKind == ActionType_Item) {
    useItemSource(g_playMaterialDB.findItem(desc.sourceId));
  } else if (desc.sourceKind == ActionType_Perk) {
    if (const Perk* perk = g_playMaterialDB.findPerk(desc.sourceId)) {
      sourceName = perk->name;
      // The picture's name is built from the id: a perk "x" uses "perk_icon_x".
      atlasName = "perk_icons";
      slotName = "perk_icon_" + desc.sourceId;
    }
  }
  // What the hit lines name as their source.
  if (hasArea) {
    PlayerArea& area = m_players[desc.player];
    // These kinds override the source found above. A critical hit shows the item in the given
    // slot.
    if (desc.feedbackKind == log_feedback::kCriticalHit && desc.itemSlot >= 0 &&
        desc.itemSlot < kNumItemSlots) {
      useItemSource(area.items[desc.itemSlot]);
    } else if (desc.feedbackKind == log_feedback::kBlocked ||
               desc.feedbackKind == log_feedback::kParried ||
               desc.feedbackKind == log_feedback::kEvaded) {
      // A block names the item in slot 1, a parry the one in slot 0, an evasion none. The earlier
      // source is wiped and the token's back set first, so an evasion or an empty slot shows that
      // picture with no name; an item, if there is one, then replaces both.
      const Item* item = desc.feedbackKind == log_feedback::kBlocked   ? area.items[1]
                         : desc.feedbackKind == log_feedback::kParried ? area.items[0]
                                                                       : nullptr;
      sourceName.clear();
      effectPicture = nullptr;
      atlasName = nullptr;
      atlas = area.cardsAtlas;
      slotName = "token_back";
      useItemSource(item);
    }
  }

  // Tested only after the source is known, so that the error can name it, but before any entity or
  // entry is created.
  if (m_logCurrentTurnRoot == nullptr) {
    PLOG_ERROR("Got EffectFeedback log entry without a turn root, action name '%s'.",
               sourceName.c_str());
    return false;
  }

  const size_t index = m_logFeedbackEntries.size();
  m_logFeedbackEntries.emplace_back();
  Entity* effectFeedbackRoot =
      Entity::LoadFromFile(GetPackage(), "combat_log_effect_feedback.xml", this);
  PCHECK(effectFeedbackRoot);
  const std::string lineName = "combat_log_effect_feedback_" + std::to_string(index);
  effectFeedbackRoot->SetName(lineName.c_str());

  Entity* box = m_logCurrentActionRoot;
  if (box == nullptr) {
    // Without an open box the line hangs in the turn block and takes a different x from its layout
    // data.
    AddLogTurnBlock(effectFeedbackRoot);
    SetX(effectFeedbackRoot, FloatValue(effectFeedbackRoot, "outsideaction_x"));
  } else {
    // The box is built from four named parts, so fewer than five children means this is its first
    // feedback line, and the box gets its taller base height. Adding a part to the layout file
    // means changing this number. It has to happen before the next step, which puts the line at
    // the box's bottom edge.
    if (box->GetChildren().size() < 5) SetHeight(box, FloatValue(box, "height_with_feedback"));
    SetY(effectFeedbackRoot, Height(box));
    box->AddChild(effectFeedbackRoot);
  }

  Entity* iconRoot = effectFeedbackRoot->FindChild("icon");
  auto* effectText = dynamic_cast<TextArea*>(effectFeedbackRoot->FindChild("text"));
  PCHECK(iconRoot && effectText);
  auto* iconSprite = dynamic_cast<Sprite*>(iconRoot->FindChild("action"));
  PCHECK(iconSprite);

  FeedbackLineInput input;
  input.kind = desc.feedbackKind;
  input.damageType = desc.damageType;
  input.amount = desc.amount;
  // An index of 2 or more stands for no player here, so the line has no actor.
  input.actor = desc.player < 2 ? gamePlayer : -1;
  input.target = ToSessionPlayer(desc.targetPlayer);
  input.selfTarget = desc.player == desc.targetPlayer;
  const std::string names[2] = {LogPlayerName(0), LogPlayerName(1)};
  input.names[0] = names[0];
  input.names[1] = names[1];
  input.text = desc.text;
  // Colours are looked up in the line's own text entity, so they can be changed in the layout file
  // without touching this code.
  LogLineText line = BuildFeedbackLine(
      input, [&](const char* channel) { return ColorValue(effectText, channel); });

  bool shown = false;
  if (effectPicture != nullptr) {
    iconSprite->CopyVisual(effectPicture);
    shown = true;
  } else if (atlas != nullptr) {
    shown = iconSprite->SetVisual(atlas, slotName.c_str(), 0);
  } else if (atlasName != nullptr) {
    shown = iconSprite->SetVisual(GetPackage(), atlasName, slotName.c_str(), 0);
  }
  iconRoot->SetVisible(shown);
  // With no picture to show, the text moves left into the icon's place instead of leaving a gap.
  if (!shown) SetX(effectText, iconRoot->GetPosition().x);

  line.rich.Append("\n");
  line.plain += "\n";
  if (!sourceName.empty()) {
    line.plain = "[" + sourceName + "] " + line.plain;
    m_logFeedbackEntries[index].sourceName = sourceName;
  }
  m_logFeedbackEntries[index].description = description;

  effectText->SetColor(ColorValue(effectText, line.colorChannel));
  effectText->SetText(line.rich.bytes);
  // The new text has to be laid out before its height can be read. The text window's height is the
  // minimum: in a window of 20, text 34 high takes 34 and text 14 high takes 20.
  effectText->UpdateLayout(true);
  const float h =
      std::max(static_cast<float>(effectText->GetTextHeight()), effectText->GetWindowSize().y);

  if (box != nullptr) {
    // The order matters, as each step reads the height set before it. A box at y 30, 60 high, that
    // gets a line of 20 grows to 82, and its turn block becomes 30 + 82 + 5 = 117 high. The next
    // line will start at 82.
    SetHeight(box, Height(box) + h + kLineGap);
    SetHeight(m_logCurrentTurnRoot, box->GetPosition().y + Height(box) + kBlockGap);
    FitSelectionBorder(box);
    // The open box belongs to the last action entry, since AppendLogAction sets both together. The
    // indent marks the line as part of that action in the copied text.
    m_logActionEntries.back().text += "    " + line.plain;
  } else {
    SetLogTurnBlockHeight(h + kLineGap);
    LogTurnEntry& turn = m_logTurnEntries.back();
    (turn.endAction == turn.firstAction ? turn.headerText : turn.trailerText) += line.plain;
  }
  // The line break is for the copied text only, so it is dropped after the text has been stored
  // and before the program log gets the line.
  line.plain.pop_back();
  PLog("[GAME] %s", line.plain.c_str());
  return true;
}

// ---- The spent-token pile ---------------------------------------------------------------

void GameScreen::AddSpentToken(int player, const Card* card, Atlas* atlas,
                               const std::string& cosmeticId, int playValue1, int playValue2) {
  // A full pile loses its oldest token. The entities stay and only their contents move down one
  // place, starting at the low end so that each token is read before it is overwritten. The last
  // slot is then free for the new token.
  if (m_numSpentTokens == NUM_SPENT_TOKENS) {
    for (int i = 1; i < NUM_SPENT_TOKENS; ++i) {
      CopySpentToken(m_spentTokens[i - 1], m_spentTokens[i], true);
    }
    m_numSpentTokens = NUM_SPENT_TOKENS - 1;
  }
  SpentToken& token = m_spentTokens[m_numSpentTokens];

  Vector2 pile[NUM_SPENT_TOKENS];
  for (int i = 0; i < m_numSpentTokens; ++i) {
    const Vector3& at = m_spentTokens[i].root->GetPosition();
    pile[i] = {at.x, at.y};
  }
  // Only the first m_numSpentTokens places are filled in, hence the count beside the array.
  const Vector2 place = PlaceSpentToken(pile, m_numSpentTokens, GetEffectsRandom());
  Vector3 position = token.root->GetPosition();
  token.root->SetPosition({place.x, place.y, position.z});
  const float angle = GetEffectsRandom().RangeFloat(-kPileMaxAngle, kPileMaxAngle);

  token.player = player;
  token.card = card;
  token.atlas = atlas;
  token.playValue1 = playValue1;
  token.playValue2 = playValue2;
  // An id that isn't found leaves the cosmetic null, and the plain skin "token" is used, giving
  // "token_bg" and "token_fg".
  token.cosmetic = g_playMaterialDB.findCosmeticItem(cosmeticId);
  token.root->SetVisible(true);
  token.root->SetRotation2D(angle);
  if (card != nullptr) token.icon->SetVisual(atlas, card->visual.c_str(), 0);
  const std::string skin = token.cosmetic ? token.cosmetic->token : "token";
  token.background->SetVisual(atlas, (skin + "_bg").c_str(), 0);
  token.foreground->SetVisual(atlas, (skin + "_fg").c_str(), 0);
  // Turned back by the same angle, so the number stays upright on a tilted token. It is hidden
  // until ProcessLogValue has a value for it.
  token.rangeValue->SetRotation2D(-angle);
  token.rangeValue->SetVisible(false);

  ++m_numSpentTokens;
  if (m_numSpentTokens == 1 && m_tutorialHintUnanchored) PlaceUnanchoredTutorialHint();
  // Brightness depends on a token's place and on the size of the pile, so one more token means
  // shading all of them again.
  for (int i = 0; i < m_numSpentTokens; ++i) {
    const float b = SpentTokenBrightness(i, m_numSpentTokens);
    const Vector4 shade{b, b, b, 1.0f};
    m_spentTokens[i].background->SetColor(shade);
    m_spentTokens[i].icon->SetColor(shade);
    m_spentTokens[i].foreground->SetColor(shade);
  }

  // Logged last, because the box copies the token's pictures and colours as they are now. The
  // description points into the pile, whose slots are reused, so the log must copy the token
  // during the call. With no turn started the log refuses the entry, but the token stays in the
  // pile.
  LogEntryDesc desc;
  desc.type = LogEntryType_PlayToken;
  desc.player = m_activePlayerIdx;
  desc.spentToken = &token;
  AppendLogEntry(desc);
}

void GameScreen::CopySpentToken(SpentToken& destination, const SpentToken& source,
                                bool withTransform) {
  // Copies between two sets of entities that both exist already; no entity changes owner. The
  // root's visibility isn't copied and is up to the caller.
  destination.player = source.player;
  destination.card = source.card;
  destination.atlas = source.atlas;
  destination.playValue1 = source.playValue1;
  destination.playValue2 = source.playValue2;
  destination.cosmetic = source.cosmetic;
  destination.background->CopyVisual(source.background);
  destination.icon->CopyVisual(source.icon);
  destination.foreground->CopyVisual(source.foreground);
  destination.rangeValue->SetVisible(source.rangeValue->IsVisible());
  destination.rangeValue->CopyText(source.rangeValue);
  // Wanted when tokens shift within the pile, where each has to keep its place and tilt. The
  // number's counter-rotation goes along with the root's angle.
  if (withTransform) {
    destination.root->SetPosition(source.root->GetPosition());
    destination.root->SetRotation2D(source.root->GetRotation2D());
    destination.rangeValue->SetRotation2D(source.rangeValue->GetRotation2D());
  }
}

// ---- Log kinds -------------------------------------------------------------------------

void GameScreen::ProcessLogValue(int player, const LogValuePayload& payload) {
  (void)player;
  const std::string value = std::to_string(payload.value);
  // The value belongs to the latest token, which is shown twice: on top of the pile and in the
  // newest action box.
  if (m_numSpentTokens > 0) {
    TextArea* range = m_spentTokens[m_numSpentTokens - 1].rangeValue;
    range->SetVisible(true);
    range->SetText(value.c_str());
  }
  if (!m_logActionEntries.empty()) {
    SpentToken& token = m_logActionEntries.back().token;
    // An item's box never has its token tied to entities, so a value that arrives after an item
    // was used changes the pile only.
    if (token.root != nullptr && token.rangeValue != nullptr) {
      token.rangeValue->SetVisible(true);
      token.rangeValue->SetFontSize(90);
      token.rangeValue->SetText(value.c_str());
      // At this size the value is laid over the token itself: in the
      // table's place below it, it ran into the box's first feedback line.
      const Vector3 at = token.rangeValue->GetPosition();
      token.rangeValue->SetWindowSize({160.0f, 110.0f});
      // Minus half the window's width and height, which centres the 160 by 110 window on its
      // parent's origin.
      token.rangeValue->SetPosition({-80.0f, -55.0f, at.z});
    }
  }
}

void GameScreen::ProcessLogEntry(int player, const LogEntryPayload& payload) {
  // Turns a message into a plain text line and sends it down the same path as other feedback, so
  // it gets a source name and picture from the effect or from the source kind and id.
  LogEntryDesc desc;
  desc.type = LogEntryType_EffectFeedback;
  desc.player = player;
  desc.feedbackKind = log_feedback::kText;
  desc.effectId = payload.effectId;
  desc.sourceKind = payload.sourceType;
  desc.sourceId = payload.sourceId;
  desc.text = payload.text;
  AppendLogEntry(desc);
}

// ---- Selection and copy ----------------------------------------------------------------

void GameScreen::SelectLogAction(const char* sender) {
  // The box's name ends in its index: "combat_log_action_" + n.
  const char* underscore = strrchr(sender, '_');
  // strtol would also accept blanks or a sign, so the first character has to be a digit.
  if (!underscore || underscore[1] < '0' || underscore[1] > '9') return;
  char* end = nullptr;
  const long n = strtol(underscore + 1, &end, 10);
  // "combat_log_action_12" gives 12. Characters after the number are rejected, and a number too
  // large for long comes back as the largest long, which the range test rejects.
  if (*end != '\0' || n < 0 || n >= static_cast<long>(m_logActionEntries.size())) return;
  const int count = static_cast<int>(m_logActionEntries.size());
  if (m_logSelectedAction >= 0 && m_logSelectedAction < count) {
    if (Entity* border = m_logActionEntries[m_logSelectedAction].selBorder) {
      border->SetVisible(false);
    }
  }
  // Choosing the selected box again clears the selection. With 3 selected, a click on 3 leaves -1
  // and no border; a click on 5 moves the border there. The old border is hidden above in both
  // cases.
  const bool select = n != m_logSelectedAction;
  m_logSelectedAction = select ? static_cast<int32_t>(n) : -1;
  if (select) {
    if (Entity* border = m_logActionEntries[n].selBorder) border->SetVisible(true);
  }
  SetLogCopyButtonEnabled(m_logCopyActionBtn, select);
  SetLogCopyButtonEnabled(m_logCopyTurnBtn, select);
}

// Changes only the text colours, to show whether a copy would do anything. The copy methods test
// the selection themselves.
void GameScreen::SetLogCopyButtonEnabled(Entity* button, bool enabled) {
  auto* copy = dynamic_cast<Button*>(button);
  if (!copy) return;
  if (enabled) {
    copy->SetTextColors({1.0f, 0.66f, 0.0f, 1.0f}, {1.0f, 0.88f, 0.0f, 1.0f});
  } else {
    copy->SetTextColors({0.6f, 0.6f, 0.6f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f});
  }
}

namespace {

std::string TurnText(const GameScreen::LogTurnEntry& turn,
                     const std::vector<GameScreen::LogActionEntry>& actions) {
  // Joins the parts in screen order: title and lines before the first box, the boxes, then what
  // came after them. The range is clamped to the entries that exist, and an empty range adds no
  // boxes.
  std::string text = turn.headerText;
  const int end = std::min(turn.endAction, static_cast<int32_t>(actions.size()));
  for (int a = std::max(0, turn.firstAction); a < end; ++a) text += actions[a].text;
  text += turn.trailerText;
  return text;
}

}  // namespace

void GameScreen::CopyLogAction() {
  // With nothing selected the index is -1, and the clipboard keeps what it had.
  if (m_logSelectedAction < 0 || m_logSelectedAction >= static_cast<int>(m_logActionEntries.size()))
    return;
  PSetClipboardText(m_logActionEntries[m_logSelectedAction].text.c_str());
}

void GameScreen::CopyLogTurn() {
  if (m_logSelectedAction < 0 || m_logSelectedAction >= static_cast<int>(m_logActionEntries.size()))
    return;
  // The turn copied is the one that holds the selected box, which need not be the latest turn.
  const int turn = m_logActionEntries[m_logSelectedAction].turnEntry;
  if (turn < 0 || turn >= static_cast<int>(m_logTurnEntries.size())) return;
  PSetClipboardText(TurnText(m_logTurnEntries[turn], m_logActionEntries).c_str());
}

void GameScreen::CopyLogAll() {
  // Needs no selection. Each turn's text already ends in a line break, so the extra one leaves a
  // blank line between turns.
  std::string text;
  for (const LogTurnEntry& turn : m_logTurnEntries) {
    text += TurnText(turn, m_logActionEntries);
    text += "\n";
  }
  PSetClipboardText(text.c_str());
}
