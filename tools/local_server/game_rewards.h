// What the server pays out, taken from the game's play material, so that it
// pays what the client shows: a coffer duplicate's worth by the item's
// rarity and each practice stage's gold and shards from its bot.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/duplicate_shards.h"
#include "game/play_material_db.h"
#include "tools/local_server/web_api_peer.h"

inline void PayFromPlayMaterial(const PlayMaterialDB& db, WebApiPeer* server) {
  std::map<std::string, int64_t> worth;
  for (const Item& item : db.items) worth[item.id] = DuplicateShards(item.rarity);
  server->SetDuplicateShards(worth);
  std::vector<std::vector<WebApiStageReward>> missions;
  for (const std::vector<BotConfig>& bots : db.soloBots) {
    std::vector<WebApiStageReward>& stages = missions.emplace_back();
    for (const BotConfig& bot : bots) stages.push_back({bot.goldReward, bot.shardReward});
  }
  server->SetSoloRewards(missions);
}
