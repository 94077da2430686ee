// The duel screen's players: the opponent leaving, class achievements
// counted during the duel, perks shown or flashing on the perk icons, item
// frames playing their activation, and the opponent's emote bubbles.
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/duel/game_screen.h"
#include "client/sessions/game_session.h"
#include "engine/entity/entity.h"
#include "engine/platform/log.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/cosmetics.h"
#include "game/deck.h"
#include "game/game.h"
#include "game/play_material_db.h"

// Each handler takes a payload the reader has already parsed and turns it into a change on the
// player area it indexes, into a popup, or into achievement progress. The perk handlers depend on
// each other's order: activation puts a perk's id on one of the area's two icons, and a later
// trigger finds the icon to flash by comparing that id. Emotes go through a filter for side and
// muting before one is picked at random and shown in the bubble.
void GameScreen::ProcessResign(int p, const BytePayload& payload) {
  PlayerArea& area = m_players[p];
  if (area.blazon.GetRoot()) area.blazon.PlayDeath();
  // The blazon's death plays for either side, but the popup speaks of the opponent, so area 0
  // stops here.
  if (p == 0) return;
  TextAreaBuffer text;
  text.AppendCode(TextEscape_Size, 36);
  text.AppendCode(TextEscape_HorizAlign, 1);
  text.AppendCode(TextEscape_MovePen, 0, 50);
  switch (payload.value) {
    case 0:
      text.Append("Your opponent has surrendered.");
      break;
    case 1:
      text.Append("Your opponent has disconnected.");
      break;
    default:
      text.Append("Unknown resign reason, please report this bug.");
      break;
  }
  text.Append("\n");
  ShowConnPopup(text, 650, 150);
}

void GameScreen::ProcessClassAchievement(int p, const Int32Payload& payload) {
  // Progress counts for the local player alone and outside local games; a zero or negative amount
  // is dropped before it can reach the achievement.
  if (!m_players[p].isLocal || IsLocalGame() || payload.value <= 0 || !g_clientApp) return;
  const std::string& hero = m_session->playerInfo(ToSessionPlayer(p)).hero;
  if (hero == "berserker") {
    g_clientApp->AchievementsAddProgress("ach_angry_again", payload.value, 100);
  } else if (hero == "crusader") {
    g_clientApp->AchievementsAddProgress("ach_like_a_stone", payload.value, 200);
  } else if (hero == "witch") {
    g_clientApp->AchievementsAddProgress("ach_dont_mind_me", payload.value, 100);
  }
}

void GameScreen::ProcessPerkActivated(int p, const PerkActivatedPayload& payload) {
  PlayerArea& area = m_players[p];
  if (payload.perkId != "none" && payload.level > 0) {
    // Icon number 1 selects the main perk icon and any other number the extra one. A perk of
    // "none" or of level 0 leaves both icons as they were, though it is still logged.
    PerkIcon& icon = payload.icon == 1 ? area.perkIcon : area.extraPerkIcon;
    icon.SetPerk(payload.perkId, payload.level);
    if (icon.GetLevelText()) icon.GetLevelText()->SetVisible(false);
  }
  PLog("activate perk with id : %s %d", payload.perkId.c_str(), payload.level);
}

void GameScreen::ProcessItemActivated(int p, const ItemActivatedPayload& payload) {
  // The reader has checked the slot against the four frames.
  if (!m_players[p].blazon.GetRoot()) return;
  // The message counts slots from 1 and the blazon from 0, so slot 1 is frame 0 and slot 4 is
  // frame 3.
  if (ItemFrame* frame = m_players[p].blazon.GetItem(static_cast<int>(payload.itemSlot) - 1)) {
    frame->PlayActivateEffect();
  }
}

void GameScreen::ProcessPerkTriggered(int p, const PerkTriggeredPayload& payload) {
  if (payload.perkId == "none") return;
  PlayerArea& area = m_players[p];
  // The main icon is compared first, so if both held the same perk only that one would glow.
  if (payload.perkId == area.perkIcon.GetPerkId()) {
    area.perkIcon.PlayGlow();
  } else if (payload.perkId == area.extraPerkIcon.GetPerkId()) {
    area.extraPerkIcon.PlayGlow();
  }
}

void GameScreen::ProcessEmote(int p, const BytePayload& payload) {
  if (p != 1 || m_emotesMuted) return;
  ShowEmote(1, payload.value);
}

// False means that no emote of this type was found; a missing text or bubble entity still gives
// true.
bool GameScreen::ShowEmote(int a, int type) {
  PlayerArea& area = m_players[a];
  const std::vector<Emote> list =
      g_playMaterialDB.findEmotes(area.deck ? area.deck->id : std::string(), type);
  // The reader refuses an emote message of a type without emotes.
  if (list.empty()) return false;
  if (Entity* root = m_emotesDialog.m_emotesRoot[a]; root && area.blazon.GetRoot()) {
    const Vector3 at = area.blazon.GetPortraitLogicalPos();
    // Only x and y follow the portrait; keeping z preserves the root's depth.
    root->SetPosition({at.x, at.y, root->GetPosition().z});
  }
  const Emote& emote = list[m_emoteRandom.NextBounded(static_cast<uint32_t>(list.size()))];
  if (TextArea* text = m_emotesDialog.m_playerBubbleTexts[a]) text->SetText(emote.longText.c_str());
  if (Entity* bubble = m_emotesDialog.m_playerBubble[a]) {
    bubble->SetVisible(true);
    bubble->EnterState("slide_in", true);
  }
  return true;
}
