// corveline_server: the game's web API, matchmaker and game server on this
// machine, with accounts that last, for playing without the game's own servers.
//   corveline_server [--address A] [--port N] [--api-path /P/] [--data FOLDER]
//                    [--game-data FOLDER] [--scenario default|maintenance|down] [--log FILE]
//                    [--matchmaker-port N] [--game-port N] [--packages FOLDER]
//                    [--offer-update VERSION [--update-port N]]
// By default it serves where the client's local setting ("LobbyURL=localhost")
// looks and the matchmaker and game server on the ports the client always
// uses, keeps its accounts in "accounts.sqlite" and its request log in
// "server.log" in its data folder. The duels run the rules of the packages
// the client of this build reads (--packages, its "data" folder). --address
// 0.0.0.0 serves the local network too. Port 0 picks a free port. Prints
// "listening on <base URL>" once it serves; runs until SIGINT or SIGTERM.
// --offer-update serves a signed test update to client build VERSION
// (update_offer.h) on --update-port (a free one unless given) and prints,
// before that line, the client options that take it:
// "update offered: UpdateURL=<URL> UpdateSignerKey=<HEX>".
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "game/play_material_db.h"
#include "pellux_config.h"
#include "tools/local_server/game_rewards.h"
#include "tools/local_server/online_server.h"
#include "tools/local_server/update_offer.h"
#include "tools/local_server/web_api_peer.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

struct Options {
  std::string address = "127.0.0.1";
  int port = 8080;
  std::string apiPath = "/api/corveline/";
  std::string data;
  std::string scenario;
  std::string log;
  std::string gameData = CORVELINE_GAME_DATA_FOLDER;
  int matchmakerPort = 21467;
  int gamePort = 21468;
  std::string packages = CORVELINE_PACKAGES_FOLDER;
  uint32_t offerUpdate = 0;  // 0: none
  int updatePort = 0;
};

// The items of the game data's "items.xml", read from each opening tag,
// <item id="..." ... price="N" shard_cost="N" shard_sell="N" ...>. Coffers
// hand out those that have a price (the free ones are every hero's starting
// kit); the shard prices are what crafting costs and salvaging pays. A file
// that is missing or holds none leaves coffers empty ("noBoxes") and the
// shard prices to the client.
struct GameItems {
  std::vector<std::string> cofferPool;
  std::map<std::string, WebApiItemPrice> prices;
};

GameItems ReadGameItems(const std::string& folder) {
  std::ifstream stream(folder + "/items.xml");
  std::stringstream text;
  text << stream.rdbuf();
  const std::string all = text.str();
  GameItems items;
  static const std::regex kTag(R"re(<item\s[^>]*>)re");
  auto number = [](const std::string& tag, const char* name) -> int64_t {
    const std::regex attribute(std::string(R"re(\s)re") + name + R"re(="([0-9]{1,9})")re");
    std::smatch found;
    return std::regex_search(tag, found, attribute) ? std::stoll(found[1].str()) : -1;
  };
  static const std::regex kId(R"re(\sid="([A-Za-z0-9_]+)")re");
  for (auto tag = std::sregex_iterator(all.begin(), all.end(), kTag); tag != std::sregex_iterator();
       ++tag) {
    const std::string opening = tag->str();
    std::smatch id;
    if (!std::regex_search(opening, id, kId)) continue;
    if (number(opening, "price") > 0) items.cofferPool.push_back(id[1].str());
    WebApiItemPrice price;
    price.shardCost = number(opening, "shard_cost");
    price.shardSell = number(opening, "shard_sell");
    if (price.shardCost > 0 || price.shardSell > 0) items.prices[id[1].str()] = price;
  }
  return items;
}

// The port and path of the client's local web API URL ("http://host:port/path/").
void ReadLocalURL(Options* options) {
  const std::string url = kCorvelineLobbyURLLocal;
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return;
  const size_t slash = url.find('/', scheme + 3);
  if (slash == std::string::npos) return;
  const std::string host = url.substr(scheme + 3, slash - scheme - 3);
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) options->port = atoi(host.c_str() + colon + 1);
  options->apiPath = url.substr(slash);
}

bool ParsePort(const char* text, int* port) {
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  ReadLocalURL(&options);
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    const char* name = argv[i];
    bool valid = hasValue;
    if (valid && strcmp(name, "--address") == 0) {
      options.address = argv[++i];
    } else if (valid && strcmp(name, "--port") == 0) {
      valid = ParsePort(argv[++i], &options.port);
    } else if (valid && strcmp(name, "--api-path") == 0) {
      options.apiPath = argv[++i];
      valid = options.apiPath.size() >= 2 && options.apiPath.front() == '/' &&
              options.apiPath.back() == '/';
    } else if (valid && strcmp(name, "--data") == 0) {
      options.data = argv[++i];
    } else if (valid && strcmp(name, "--game-data") == 0) {
      options.gameData = argv[++i];
    } else if (valid && strcmp(name, "--scenario") == 0) {
      options.scenario = argv[++i];
    } else if (valid && strcmp(name, "--log") == 0) {
      options.log = argv[++i];
    } else if (valid && strcmp(name, "--matchmaker-port") == 0) {
      valid = ParsePort(argv[++i], &options.matchmakerPort);
    } else if (valid && strcmp(name, "--game-port") == 0) {
      valid = ParsePort(argv[++i], &options.gamePort);
    } else if (valid && strcmp(name, "--packages") == 0) {
      options.packages = argv[++i];
    } else if (valid && strcmp(name, "--offer-update") == 0) {
      valid = ParseOfferedVersion(argv[++i], &options.offerUpdate);
    } else if (valid && strcmp(name, "--update-port") == 0) {
      valid = ParsePort(argv[++i], &options.updatePort);
    } else {
      valid = false;
    }
    if (!valid) {
      fprintf(stderr,
              "usage: %s [--address A] [--port N] [--api-path /P/] [--data FOLDER]\n"
              "       [--game-data FOLDER] [--scenario default|maintenance|down] [--log FILE]\n"
              "       [--matchmaker-port N] [--game-port N] [--packages FOLDER]\n"
              "       [--offer-update VERSION [--update-port N]]\n",
              argv[0]);
      return 2;
    }
  }
  if (options.data.empty()) options.data = PDefaultUserFolder("corveline-server");
  if (options.data.back() != '/') options.data += '/';
  // The data folder is this program's user folder.
  if (!PSetUserFolder(options.data.c_str())) {
    fprintf(stderr, "cannot make the data folder %s\n", options.data.c_str());
    return 1;
  }
  if (options.log.empty()) options.log = options.data + "server.log";

  WebApiPeer::UseCalendarDay();
  WebApiPeer server;
  if (!options.scenario.empty() && !server.LoadScenario(options.scenario)) {
    fprintf(stderr, "unknown scenario '%s'\n", options.scenario.c_str());
    return 2;
  }
  server.SetApiPath(options.apiPath);
  const GameItems items = ReadGameItems(options.gameData);
  if (items.cofferPool.empty()) {
    fprintf(stderr, "no priced items in %s/items.xml: coffers will be empty\n",
            options.gameData.c_str());
  }
  server.SetCofferPool(items.cofferPool);
  server.SetDealDailyQuests(true);
  server.SetItemPrices(items.prices);
  server.SetLogFile(options.log);
  server.SetAnalyticsLogFile(options.data + "analytics.log");
  const std::string database = options.data + "accounts.sqlite";
  std::string error;
  if (!server.OpenDatabase(database, &error)) {
    fprintf(stderr, "cannot use the account database %s: %s\n", database.c_str(), error.c_str());
    return 1;
  }
  if (!error.empty()) fprintf(stderr, "%s: %s\n", database.c_str(), error.c_str());
  if (!server.Start(options.port, options.address)) {
    fprintf(stderr, "cannot listen on %s:%d\n", options.address.c_str(), options.port);
    return 1;
  }
  // The duels' rules and play material, from the client's own packages.
  if (options.packages.back() != '/') options.packages += '/';
  PSetInstallFolder(options.packages.c_str());
  Package::SetKey(kPelluxPackageKey, kPelluxPackageKeyLength);
  Package basePackage;
  if (!basePackage.Open("base.pak") || !g_playMaterialDB.load(false, "")) {
    fprintf(stderr, "cannot read the game's packages in %s\n", options.packages.c_str());
    return 1;
  }
  // Every hero's starting kit is the account's from the start: the armory
  // lists it and the loadouts keep it.
  std::vector<std::string> startingItems;
  for (const auto& deck : g_playMaterialDB.decks) {
    for (const std::string& id : deck->defaultItems) {
      if (g_playMaterialDB.findItem(id) != nullptr &&
          std::find(startingItems.begin(), startingItems.end(), id) == startingItems.end()) {
        startingItems.push_back(id);
      }
    }
  }
  server.SetStartingItems(startingItems);
  PayFromPlayMaterial(g_playMaterialDB, &server);
  OnlineServer online(g_playMaterialDB, &basePackage, server);
  OnlineServerOptions onlineOptions;
  onlineOptions.address = options.address;
  onlineOptions.matchmakerPort = static_cast<uint16_t>(options.matchmakerPort);
  onlineOptions.gamePort = static_cast<uint16_t>(options.gamePort);
  if (!online.start(onlineOptions, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  UpdateOffer update(options.offerUpdate);
  if (options.offerUpdate != 0) {
    if (!update.Start(options.address, options.updatePort, &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    printf("update offered: UpdateURL=%s UpdateSignerKey=%s\n", update.BaseURL().c_str(),
           update.SignerKey().c_str());
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  printf("listening on %s\n", server.BaseURL().c_str());
  printf("matchmaker on %s:%d, game server on %s:%d\n", options.address.c_str(),
         online.matchmakerPort(), options.address.c_str(), online.gamePort());
  printf("accounts in %s, requests logged to %s\n", database.c_str(), options.log.c_str());
  fflush(stdout);
  while (g_stop == 0) pause();
  update.Stop();
  online.stop();
  server.Stop();
  return 0;
}
