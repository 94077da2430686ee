/*
 * Turns an item's play data into tooltip markup and into the coloured numbers of its slot.
 * BuildItemDescription runs top to bottom over one caller-supplied buffer: title, type line,
 * heroes, stats by item type, effect text, disabled slots, bonuses, restriction. Colour, size and
 * style are codes in that same stream, so they stay in force for whatever is appended next, and
 * the order of the calls is the layout. ComputeItemBadge is separate from this and only compares
 * the shown numbers with the item's own.
 */
#include "client/app/item_text.h"

#include <string>

#include "engine/platform/log.h"
#include "game/play_material_db.h"

namespace {

// Desktop sizes; the phone layout is not built on this platform.
constexpr int kTitleSize = 36;
constexpr int kNormalSize = 26;
constexpr int kStatsSize = 28;
constexpr int kTypeLineSize = 28;
constexpr int kHeroImageHeight = 42;

// Green and Orange only switch the colour; the caller has to follow them with Reset, or the next
// text keeps the colour.
void Green(TextAreaBuffer& b) { b.AppendCode(TextEscape_Color, 80, 255, 80, 255); }
void Orange(TextAreaBuffer& b) { b.AppendCode(TextEscape_Color, 255, 180, 0, 255); }
void Reset(TextAreaBuffer& b) { b.AppendCode(TextEscape_ResetColor); }
// Leaves the first offset at zero, so it only adds space between blocks.
void Pen(TextAreaBuffer& b, int dy) { b.AppendCode(TextEscape_MovePen, 0, dy); }
void Number(TextAreaBuffer& b, long long value) { b.AppendString(std::to_string(value)); }

// A number in green, then the colour reset.
void GreenNumber(TextAreaBuffer& b, long long value, const char* suffix = "") {
  Green(b);
  Number(b, value);
  b.Append(suffix);
  Reset(b);
}

// Writes the rarity, then what the item is. A main-hand axe adds "Main-Hand Axe", while a shield
// adds only its class name, such as "Tower Shield", because the type name would repeat the word.
void AppendTypeLine(const Item& item, TextAreaBuffer& b) {
  b.Append(PlayMaterialDB::rarityName(item));
  // Play material without a type (an old coin, a gem) has its rarity alone.
  if (item.type == ItemType_NUM) return;
  b.Append(" ");
  switch (item.type) {
    case ItemType_Shield:
      b.Append(WeaponClassName(item));
      break;
    case ItemType_Trinket:
      b.Append("Trinket");
      break;
    default:
      b.Append(ItemTypeName(item));
      b.Append(" ");
      b.Append(WeaponClassName(item));
      break;
  }
}

void AppendEquipOn(const Item& item, TextAreaBuffer& b) {
  Pen(b, 24);
  Orange(b);
  b.Append("Equip on: ");
  // A deck stands for its hero here: its id names the slot in "popup_atlas", so a new deck needs a
  // picture of that name there.
  for (const auto& deck : g_playMaterialDB.decks) {
    if (matchesRestriction(item.heroes, deck->itemRestrictionCode, false)) {
      b.AppendImage("popup_atlas", deck->id.c_str(), kHeroImageHeight, 4, -2);
    }
  }
  b.Append("\n");
  Reset(b);
}

void AppendCriticalHit(const Item& item, TextAreaBuffer& b) {
  b.Append("Critical Hit: ");
  GreenNumber(b, item.critChance, "%");
  // The caller has switched style 1 on for the stats; ending it here keeps only the label and the
  // percentage in that style and the sentence after them plain.
  b.AppendCode(TextEscape_ResetStyle);
  b.Append(" chance to ");
  switch (item.itemClass) {
    case ItemClass_Axe:
      b.Append("gain ");
      GreenNumber(b, item.critValue);
      b.Append(" damage");
      break;
    case ItemClass_Hammer:
      b.Append("consume ");
      GreenNumber(b, item.critValue);
      b.Append(" enemy AP");
      break;
    case ItemClass_Dagger:
      b.Append("restore ");
      GreenNumber(b, item.critValue);
      b.Append(" AP");
      break;
    // Swords and guns are the classes that also read critValue2, as a number of turns; it picks
    // the singular, so 1 gives "1 turn" and 3 gives "3 turns".
    case ItemClass_Sword:
      b.Append("leave enemy bleeding ");
      GreenNumber(b, item.critValue);
      b.Append(" HP per turn for ");
      GreenNumber(b, item.critValue2);
      b.Append(item.critValue2 == 1 ? " turn" : " turns");
      break;
    case ItemClass_Staff:
      b.Append("disable ");
      GreenNumber(b, item.critValue);
      b.Append(item.critValue == 1 ? " enemy token during the next turn"
                                   : " enemy tokens during the next turn");
      break;
    case ItemClass_Orb:
      b.Append("reduce the cost of your next token by ");
      GreenNumber(b, item.critValue);
      b.Append(" AP");
      break;
    case ItemClass_Gun:
      b.Append("increase the cost of a random enemy token by ");
      GreenNumber(b, item.critValue);
      b.Append(" for ");
      GreenNumber(b, item.critValue2);
      b.Append(item.critValue2 == 1 ? " turn" : " turns");
      break;
    default:
      // A weapon of a class without a critical hit is a fault of the play
      // material; the tooltip still shows the rest.
      PLOG_ERROR("Invalid weapon class %d of item '%s'.", static_cast<int>(item.itemClass),
                 item.id.c_str());
      break;
  }
  b.Append(".\n");
}

void AppendBonusLine(TextAreaBuffer& b, const char* name, int value, const char* suffix) {
  b.Append("    ");
  b.Append(name);
  b.Append(": ");
  // A positive value needs its plus sign written out, as in "+5"; a negative one brings its own
  // minus from the number conversion and is shown in red. Zero does not get here, since
  // AppendBonuses skips it.
  if (value > 0) {
    Green(b);
    b.Append("+");
  } else {
    b.AppendCode(TextEscape_Color, 255, 80, 80, 255);
  }
  Number(b, value);
  b.Append(suffix);
  Reset(b);
  b.Append("\n");
}

void AppendBonuses(const Item& item, TextAreaBuffer& b) {
  struct Bonus {
    const char* name;
    int32_t Item::*field;
    const char* suffix;
  };
  // The table's order is the order of the lines in the tooltip. Pointers to members let one loop
  // read the different fields, so a further bonus needs only a row here.
  static const Bonus kBonuses[] = {
      {"Main-Hand Damage", &Item::mainhandDamageBonus, ""},
      {"Off-Hand Damage", &Item::offhandDamageBonus, ""},
      {"Magic Damage", &Item::magicDamageBonus, ""},
      {"Damage Over Time", &Item::dotBonus, ""},
      {"Defense", &Item::defenseBonus, ""},
      {"Critical Chance", &Item::critBonus, "%"},
      {"Parry Chance", &Item::parryBonus, "%"},
      {"Evade Chance", &Item::evadeBonus, "%"},
      {"Health", &Item::healthBonus, ""},
      {"Action Points Cap", &Item::actionPointsCapBonus, ""},
      {"Start Action Points", &Item::initialActionPointsBonus, ""},
  };
  bool heading = false;
  for (const Bonus& bonus : kBonuses) {
    int value = item.*bonus.field;
    if (value == 0) continue;
    // The heading waits for the first non-zero bonus, so an item without bonuses gets no empty
    // "Bonuses:" block.
    if (!heading) {
      b.AppendCode(TextEscape_Style, 1);
      b.Append("Bonuses:\n");
      b.AppendCode(TextEscape_ResetStyle);
      heading = true;
    }
    AppendBonusLine(b, bonus.name, value, bonus.suffix);
  }
}

}  // namespace

// Class numbers start at 1, hence the shift: 1 reads kNames[0], "Axe", and 9 reads kNames[8],
// "Gun". The table has to stay in the enum's order, and the range check has to match its length.
const char* WeaponClassName(const Item& item) {
  static const char* const kNames[] = {"Axe", "Hammer", "Dagger",       "Sword", "Staff",
                                       "Orb", "Shield", "Tower Shield", "Gun"};
  int index = static_cast<int>(item.itemClass);
  if (index < 1 || index > 9) {
    PLOG_ERROR("Invalid weapon class %d of item '%s'.", index, item.id.c_str());
    return "";
  }
  return kNames[index - 1];
}

const char* ItemTypeName(const Item& item) {
  static const char* const kNames[] = {"Main-Hand", "Two-Hand", "Off-Hand", "Shield", "Trinket"};
  int index = static_cast<int>(item.type);
  // Play material without a type is valid and has no type name.
  if (item.type == ItemType_NUM) return "";
  if (index < 0 || index > 4) {
    PLOG_ERROR("Invalid item type %d of item '%s'.", index, item.id.c_str());
    return "";
  }
  return kNames[index];
}

// Appends without clearing, so a buffer that is used again must be emptied by the caller first.
void BuildItemDescription(const Item* item, TextAreaBuffer& b) {
  if (item == nullptr) return;
  b.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  b.AppendCode(TextEscape_Size, kTitleSize);
  b.AppendCode(TextEscape_Style, 1);
  b.AppendString(item->name);
  b.AppendCode(TextEscape_Size, kNormalSize);
  b.AppendCode(TextEscape_ResetStyle);
  Reset(b);
  b.Append("\n");

  b.AppendCode(TextEscape_Color, 255, 255, 255, 255);
  b.AppendCode(TextEscape_Size, kTypeLineSize);
  b.AppendCode(TextEscape_Style, 0);
  AppendTypeLine(*item, b);
  b.Append("\n");
  b.AppendCode(TextEscape_Size, kNormalSize);
  b.AppendCode(TextEscape_ResetStyle);
  Reset(b);
  b.AppendCode(TextEscape_Size, kTypeLineSize);

  AppendEquipOn(*item, b);

  Pen(b, 24);
  b.AppendCode(TextEscape_Size, kStatsSize);
  b.AppendCode(TextEscape_Style, 1);
  // Tells whether the stats block stayed empty. The gaps of 16 below depend on it: a trinket
  // without charges and without a description gets none, so no hole opens under the hero line.
  bool noStats = false;
  // A trinket counts as active when it has charges. This decides both whether cost and charges are
  // listed and whether the effect is called active or passive; for other item types it is false,
  // so their effect reads "Passive effect: ".
  bool activeTrinket = item->type == ItemType_Trinket && item->charges > 0;
  switch (item->type) {
    case ItemType_Weapon1h:
    case ItemType_Weapon2h:
    case ItemType_WeaponOffhand:
      b.Append("Damage: ");
      GreenNumber(b, item->damage);
      b.Append("\nCost: ");
      Green(b);
      Number(b, item->cost);
      b.Append(" AP\n");
      Reset(b);
      // Of the weapons, only two-handed ones list a parry chance.
      if (item->type == ItemType_Weapon2h) {
        b.Append("Parry Chance: ");
        GreenNumber(b, item->parryChance, "%\n");
      }
      AppendCriticalHit(*item, b);
      break;
    case ItemType_Shield:
      b.Append("Defense: ");
      GreenNumber(b, item->defense);
      b.Append("\nCost: ");
      Green(b);
      Number(b, item->cost);
      b.Append(" AP\n");
      Reset(b);
      break;
    case ItemType_Trinket:
      if (activeTrinket) {
        b.Append("Cost: ");
        Green(b);
        Number(b, item->cost);
        b.Append(" AP\n");
        Reset(b);
        b.Append("Charges: ");
        // The charges are above zero in this branch, so the unsigned cast does not change the
        // number.
        GreenNumber(b, static_cast<uint32_t>(item->charges), "\n");
      } else {
        noStats = true;
      }
      break;
    case ItemType_NUM:
      noStats = true;
      break;
    // An unknown type is logged and loses only its stats; the rest of the tooltip is still built.
    default:
      PLOG_ERROR("Invalid item type %d of item '%s'.", static_cast<int>(item->type),
                 item->id.c_str());
      break;
  }
  b.AppendCode(TextEscape_ResetStyle);
  if (!noStats) Pen(b, 16);

  if (!item->description.empty()) {
    Orange(b);
    b.AppendCode(TextEscape_Style, 1);
    b.Append(activeTrinket ? "Active effect: " : "Passive effect: ");
    b.AppendCode(TextEscape_ResetStyle);
    b.AppendEscaped(item->description.c_str());
    b.Append("\n");
    Reset(b);
    // The effect text now stands above, so the following block needs its gap even when there were
    // no stats.
    noStats = false;
  }

  if (item->disableSlots != 0) {
    if (!noStats) Pen(b, 16);
    b.AppendCode(TextEscape_Color, 255, 40, 40, 255);
    // Trinkets get a fixed wording for any non-zero value; other items print the number, so 1
    // gives "Disables 1 trinket slot."
    if (item->type == ItemType_Trinket) {
      b.Append("Uses 2 trinket slots.\n");
    } else {
      b.Append("Disables ");
      Number(b, item->disableSlots);
      b.Append(item->disableSlots > 1 ? " trinket slots.\n" : " trinket slot.\n");
    }
    Reset(b);
    Pen(b, 16);
  } else if (!noStats) {
    Pen(b, 16);
  }

  AppendBonuses(*item, b);

  if (!item->restriction.empty()) {
    b.AppendCode(TextEscape_Style, 2);
    b.AppendCode(TextEscape_Color, 128, 128, 128, 255);
    b.Append("\nYou can equip only one ");
    b.AppendCode(TextEscape_Color, 255, 168, 0, 255);
    b.AppendString(item->restriction);
    b.Append("\n");
  }
  b.Append("\n");
}

NumberLabel MakeNumberLabel(int shown, int base, bool lowerIsBetter, const Vector4& same) {
  const Vector4 green = {0.0f, 1.0f, 0.0f, 1.0f};
  const Vector4 red = {1.0f, 0.0f, 0.0f, 1.0f};
  NumberLabel label{std::to_string(shown), same};
  // Both comparisons are strict, so equal numbers keep `same`. With shown 3 and base 5, a cost
  // (lower is better) turns green and a damage value turns red.
  if (shown < base) label.color = lowerIsBetter ? green : red;
  if (shown > base) label.color = lowerIsBetter ? red : green;
  return label;
}

ItemBadge ComputeItemBadge(const Item& item, int value, int apCost, int charges) {
  const Vector4 white = {1.0f, 1.0f, 1.0f, 1.0f};
  int base = 0;
  int shown = 0;
  switch (item.type) {
    case ItemType_Shield:
      base = item.defense;
      shown = value >= 0 ? value : base;
      break;
    case ItemType_Trinket:
      // For a trinket `value` only selects the source: negative takes the item's full charges,
      // otherwise `charges` is shown. Base and shown are set together, so this number stays white
      // even when some charges are used up.
      base = shown = value < 0 ? item.charges : charges;
      break;
    default:
      base = item.damage;
      shown = value >= 0 ? value : base;
      break;
  }
  // Replaced before the label is made, so an item's own cost compares as equal and is white. With
  // an item cost of 4, an apCost of 3 gives a green "3".
  if (apCost < 0) apCost = item.cost;
  return {MakeNumberLabel(shown, base, false, white),
          MakeNumberLabel(apCost, item.cost, true, white)};
}
