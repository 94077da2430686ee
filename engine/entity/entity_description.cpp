// The parts of an entity that its description and its messages drive.
//
// An entity element is named by its registered type; the base reads:
//
//   <sprite name="card" initial_state="idle" message_script_func="OnCard"
//           ignore_cursor_events="false" debug_states="true" move_parent="0">
//     <values>
//       <position>10 20</position>                  a channel, in its text form
//       <custom name="speed" type="float">2</custom> a user channel, declared and set
//     </values>
//     <states>
//       <state name="idle">...processes...</state>
//     </states>
//     <children>
//       <text_area name="label">...</text_area>      a child of a registered type
//       <entity_ref name="icon" file="icon.xml" pack="ui.pak">
//         <values>...</values> <states>...</states> <children>...</children>
//       </entity_ref>
//     </children>
//   </sprite>
//
// Element and attribute names pass the device filter ("pc:values" counts here,
// "phone:values" reads as SKIP_THIS); the sections load as values, states,
// children whatever their order, and the last occurrence of a section counts.
// Derived classes read their own attributes and elements in their overrides
// and call the base for the rest.
#include <cstring>
#include <memory>
#include <string>

#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_call.h"

namespace {

constexpr char kSkipThis[] = "SKIP_THIS";

// Entity files may refer to further files; a chain this deep can only be a
// file that (indirectly) refers to itself. Counted per thread, since scenes
// load on threads of their own.
constexpr int kMaxFileNesting = 32;
thread_local int t_fileNesting = 0;

std::string ElementText(XMLNode* element) {
  return std::string(element->value(), element->value_size());
}

bool IsElement(XMLNode* node) { return node->type() == rapidxml::node_element; }

}  // namespace

bool Entity::LoadFromXML(XMLNode* element, Package* package) {
  m_pivot = Vector3{};
  m_position = Vector3{};
  m_rotation = Quaternion{};

  const char* initialState = nullptr;
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("name")) {
      SetName(value);
    } else if (attribute.Is("initial_state")) {
      initialState = value;
    } else if (attribute.Is("message_script_func")) {
      m_messageScriptFunction = value;
    } else if (attribute.Is("ignore_cursor_events")) {
      m_ignoreCursorEvents = ParseFlag(value);
    } else if (attribute.Is("debug_states")) {
      if (ParseFlag(value)) m_debugStates = true;
    } else if (attribute.Is("move_parent")) {
      m_moveParent = ParseFlag(value);
    }
  }

  XMLNode* values = nullptr;
  XMLNode* states = nullptr;
  XMLNode* children = nullptr;
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (!IsElement(child)) continue;
    if (XMLNodeNameIs(child, "values")) {
      values = child;
    } else if (XMLNodeNameIs(child, "states")) {
      states = child;
    } else if (XMLNodeNameIs(child, "children")) {
      children = child;
    }
  }
  // Values before children, so that children see their parent's channels.
  if (values && !LoadValues(values)) return false;
  if (states && !LoadStates(states)) return false;
  if (children) {
    const bool hidden = m_scene != nullptr && !IsVisible();
    if (hidden) m_scene->LoadingHiddenChildren(true);
    const bool built = LoadChildren(children, package);
    if (hidden) m_scene->LoadingHiddenChildren(false);
    if (!built) return false;
  }

  if (initialState) {
    int found = -1;
    for (size_t i = 0; i < m_states.size(); ++i) {
      if (m_states[i]->GetName() == initialState) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (found < 0) {
      PLOG_ERROR("Invalid initial state '%s' requested for entity '%s'.", initialState,
                 GetFullName().c_str());
      return false;
    }
    m_currentState = found;
  } else {
    m_currentState = m_states.empty() ? -1 : 0;
  }

  // Entities loaded with their scene are entered when the scene starts them.
  if (m_scene && m_scene->GetLoadState() == SceneServices::LoadState_Loaded) {
    if (EntityState* state = GetCurrentState()) state->Enter();
  }
  return true;
}

bool Entity::LoadValues(XMLNode* element) {
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (!IsElement(child)) continue;
    const char* elementName = XMLNodeName(child);
    if (strcmp(elementName, kSkipThis) == 0) continue;

    std::string channelName;
    AnimationChannel channel;
    if (strcmp(elementName, "custom") == 0) {
      const char* name = nullptr;
      const char* typeName = nullptr;
      for (XMLAttr attribute : XMLAttributes(child)) {
        if (attribute.Is("name")) {
          name = attribute.value;
        } else if (attribute.Is("type")) {
          typeName = attribute.value;
        }
      }
      if (!name || !typeName) {
        PLOG_ERROR("Name and type attributes must be provided for custom channels, entity '%s'.",
                   GetFullName().c_str());
        return false;
      }
      ChannelType type = ParseChannelType(typeName);
      if (type == ChannelType_Invalid) {
        PLOG_ERROR("Invalid type '%s' for custom channel '%s', entity '%s'.", typeName, name,
                   GetFullName().c_str());
        return false;
      }
      channelName = name;
      // A name taken by another type logs the conflict and gives no value.
      channel = AddUserChannel(name, type);
    } else {
      channelName = elementName;
      channel = FindChannel(elementName);
      if (!channel.IsValid()) return false;  // the lookup has logged
    }

    std::string text = ElementText(child);
    if (!channel.IsValid() || !channel.SetFromString(text.c_str(), true)) {
      PLOG_ERROR("Cannot set channel '%s' of entity '%s' to value '%s'.", channelName.c_str(),
                 GetFullName().c_str(), text.c_str());
      return false;
    }
  }
  return true;
}

bool Entity::LoadStates(XMLNode* element) {
  if (m_states.empty()) m_states.reserve(8);
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (!IsElement(child)) continue;
    // Filtered: a state meant for another device fails the load rather than
    // being skipped.
    if (!XMLNodeNameIs(child, "state")) {
      PLOG_ERROR("Invalid child node '%s' for <states> in '%s'.", child->name(),
                 GetFullName().c_str());
      return false;
    }
    auto* state = new EntityState(this);
    if (!state->LoadFromXML(child)) {
      delete state;
      return false;
    }
    m_states.push_back(state);
  }
  return true;
}

bool Entity::LoadChildren(XMLNode* element, Package* package) {
  for (XMLNode* node = element->first_node(); node; node = node->next_sibling()) {
    if (!IsElement(node)) continue;
    const char* typeName = XMLNodeName(node);
    if (strcmp(typeName, kSkipThis) == 0) continue;
    Entity* child;
    if (strcmp(typeName, "entity_ref") == 0) {
      child = LoadEntityRef(node, m_scene);
      if (!child) return false;
    } else {
      child = CreateSubclass(typeName, m_scene);
      if (!child) return false;  // the registry has logged
      if (!child->LoadFromXML(node, package)) {
        delete child;
        return false;
      }
    }
    AddChild(child);
  }
  return true;
}

Entity* Entity::LoadEntityRef(XMLNode* element, SceneServices* scene) {
  const char* name = nullptr;
  const char* file = nullptr;
  const char* pack = nullptr;
  for (XMLAttr attribute : XMLAttributes(element)) {
    if (attribute.Is("name")) {
      name = attribute.value;
    } else if (attribute.Is("file")) {
      file = attribute.value;
    } else if (attribute.Is("pack")) {
      pack = attribute.value;
    }
  }
  if (!file) {
    PLOG_ERROR("Missing 'file' attribute in entity reference.");
    return nullptr;
  }

  // Open only for this call: whatever the entity needs from it is read
  // during its load.
  Package ownPackage;
  Package* scenePackage = scene ? scene->GetPackage() : nullptr;
  Package* package = scenePackage;
  if (pack) {
    if (!ownPackage.Open(pack)) {
      PLOG_ERROR("Unable to load entity ref: package '%s' not found.", pack);
      return nullptr;
    }
    package = &ownPackage;
  }

  Entity* entity = LoadFromFile(package, file, scene);
  if (!entity) {
    PLOG_ERROR("Cannot load entity ref: file '%s' not found in package '%s'.", file,
               package ? package->GetName().c_str() : "");
    return nullptr;
  }

  // The reference's own sections, in document order and as often as they
  // occur; its children belong to the referring description, so their files
  // come from the scene's package.
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (!IsElement(child)) continue;
    bool loaded = true;
    if (XMLNodeNameIs(child, "values")) {
      loaded = entity->LoadValues(child);
    } else if (XMLNodeNameIs(child, "children")) {
      loaded = entity->LoadChildren(child, scenePackage);
    } else if (XMLNodeNameIs(child, "states")) {
      loaded = entity->LoadStates(child);
    }
    if (!loaded) {
      delete entity;
      return nullptr;
    }
  }
  if (name) entity->SetName(name);
  return entity;
}

Entity* Entity::LoadFromFile(Package* package, const char* fileName, SceneServices* scene) {
  if (!package || !fileName) return nullptr;
  if (t_fileNesting >= kMaxFileNesting) {
    PLOG_ERROR("Entity file '%s' is nested more than %d files deep.", fileName, kMaxFileNesting);
    return nullptr;
  }
  // On the heap: a document carries a large node pool, and references nest.
  auto document = std::make_unique<XML>();
  if (!document->Parse(package, fileName)) return nullptr;
  XMLNode* root = document->GetRoot();
  if (!root) return nullptr;
  // The type is the root's name exactly as written.
  Entity* entity = CreateSubclass(root->name(), scene);
  if (!entity) return nullptr;
  ++t_fileNesting;
  bool loaded = entity->LoadFromXML(root, package);
  --t_fileNesting;
  if (!loaded) {
    delete entity;
    return nullptr;
  }
  return entity;
}

// ---- Messages ----------------------------------------------------------------------------

void Entity::ProcessMessage(const char* name, const char* arguments, const char* sender) {
  if (!name) name = "";
  if (!arguments) arguments = "";
  if (!sender) sender = "";

  if (strcmp(name, "enter_state") == 0) {
    EnterState(arguments, true);
    return;
  }
  if (strcmp(name, "enter_state_if_idle") == 0) {
    EntityState* current = GetCurrentState();
    if (current && current->GetName() == "idle") EnterState(arguments, true);
    return;
  }
  if (strcmp(name, "enter_state_safe") == 0) {
    EnterState(arguments, false);
    return;
  }
  if (strcmp(name, "set_channel") == 0) {
    // "<channel> <value>": the name ends at the first blank, not at any white space.
    const char* start = SkipWhitespace(arguments);
    const char* blank = strchr(start, ' ');
    if (!blank || blank == start) {
      PLOG_ERROR("Invalid arguments to set_channel for entity '%s': '%s'.", GetFullName().c_str(),
                 arguments);
      return;
    }
    std::string channelName(start, static_cast<size_t>(blank - start));
    const char* valueText = blank + 1;
    AnimationChannel channel = FindChannel(channelName.c_str());
    if (!channel.IsValid()) {
      PLOG_ERROR("Invalid channel name '%s' in set_channel message for entity '%s'.",
                 channelName.c_str(), GetFullName().c_str());
      return;
    }
    if (!channel.SetFromString(valueText, true)) {
      PLOG_ERROR(
          "Invalid channel value '%s' in set_channel message for channel '%s' of entity '%s'.",
          valueText, channelName.c_str(), GetFullName().c_str());
    }
    return;
  }

  if (!m_messageScriptFunction.empty() && m_scene) {
    if (lua_State* luaState = m_scene->GetLuaState()) {
      int handled = 0;
      if (LuaCallFunc(luaState, m_messageScriptFunction.c_str(), "esss>b", this, name, arguments,
                      sender, &handled) &&
          handled) {
        return;
      }
    }
  }
  PLOG_ERROR("Unknown message '%s' sent by '%s' to '%s'.", name, sender, GetFullName().c_str());
}
