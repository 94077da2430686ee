// The two loopback peers a network game session talks to: one as the
// matchmaker, one as the game server. A fixture holds them as a base, so
// its tests name them `matchmaker` and `gameServer`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/peers/game_server_peer.h"

struct MatchmakingPeers {
  GameServerPeer matchmaker;
  GameServerPeer gameServer;

  // Both started; the matchmaker speaks its own protocol version.
  bool StartPeers(uint32_t matchmakerVersion) {
    GameServerPeerOptions options;
    options.protocolVersion = matchmakerVersion;
    return matchmaker.Start(options) && gameServer.Start();
  }
  void StopPeers() {
    matchmaker.Stop();
    gameServer.Stop();
  }
  // For a failed test: the seeds that replay both peers' key exchanges.
  void PrintPeerSeeds() const {
    printf(
        "The peers' key exchanges came from seeds %llu (matchmaker) and %llu (game server); "
        "PELLUX_PEER_SEED replays one.\n",
        static_cast<unsigned long long>(matchmaker.Seed()),
        static_cast<unsigned long long>(gameServer.Seed()));
  }
};
