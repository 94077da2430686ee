#include "engine/entity/entity.h"

#include <cstring>
#include <typeinfo>

#include "engine/entity/cursor.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_host.h"

Entity::Entity(SceneServices* scene) : m_scene(scene) {}

Entity::~Entity() {
  for (EntityState* state : m_states) delete state;
  m_states.clear();
  for (Entity* child : m_children) delete child;
  m_children.clear();
}

// ---- Lifecycle and the frame step -------------------------------------------

void Entity::Start() {
  EntityState* state = GetCurrentState();
  if (state) {
    if (m_debugStates) {
      PLog("[STATE_DBG] Entity '%s': starting in state '%s'.", GetFullName().c_str(),
           state->GetName().c_str());
    }
    state->Enter();
  } else if (m_debugStates) {
    PLog("[STATE_DBG] Entity '%s': no states in Start().", GetFullName().c_str());
  }
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->Start();
}

void Entity::Stop() {
  if (EntityState* state = GetCurrentState()) state->Exit();
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->Stop();
}

void Entity::Update(float seconds) {
  if (!IsVisible()) return;
  UpdateCurrentState(seconds);
  UpdateLocalTransform(seconds);
  UpdateWorldTransform(seconds);
  // Parents queue before their children, so the render pass draws them first.
  if (m_scene) {
    if (std::vector<Entity*>* list = m_scene->GetCurrentRenderList()) list->push_back(this);
  }
  UpdateChildren(seconds);
}

void Entity::UpdateCurrentState(float seconds) {
  if (EntityState* state = GetCurrentState()) state->Update(seconds);
}

void Entity::UpdateChildren(float seconds) {
  // A child may remove itself (or siblings) while it updates: advance only
  // past the child just updated, so that the one moving into its place is
  // not skipped.
  size_t i = 0;
  while (i < m_children.size()) {
    Entity* child = m_children[i];
    child->Update(seconds);
    if (i >= m_children.size()) break;
    if (m_children[i] == child) ++i;
  }
}

void Entity::Render() {}
void Entity::EndRenderBatch() {}
const char* Entity::GetRenderBatchName() const {
  return typeid(*this) == typeid(Entity) ? nullptr : GetClassName();
}

// ---- Tree ---------------------------------------------------------------------

void Entity::AddChild(Entity* child) {
  PCHECK(child->m_scene == m_scene);
  PCHECK(child->m_parent == nullptr);
  // A parentless child may still be the root of this entity's own tree.
  for (const Entity* e = this; e; e = e->m_parent) PCHECK(e != child);
  child->m_parent = this;
  m_children.push_back(child);
  child->UpdateTransforms();
}

void Entity::RemoveChild(unsigned int idx) {
  PCHECK(idx < (unsigned int)m_children.size());
  m_children[idx]->m_parent = nullptr;
  m_children.erase(m_children.begin() + idx);
}

void Entity::RemoveChild(Entity* child) {
  for (size_t i = 0; i < m_children.size(); ++i) {
    if (m_children[i] == child) {
      RemoveChild(static_cast<unsigned int>(i));
      return;
    }
  }
}

void Entity::RemoveAllChildren() {
  for (Entity* child : m_children) child->m_parent = nullptr;
  m_children.clear();
}

void Entity::DeleteChildren() {
  // Detach the list first: a child's destructor must not find itself here.
  std::vector<Entity*> children;
  children.swap(m_children);
  for (Entity* child : children) delete child;
}

void Entity::SetParent(Entity* newParent, bool keepWorldPosition) {
  // A tree cannot hold an entity below itself.
  for (const Entity* e = newParent; e; e = e->m_parent) {
    if (e == this) {
      PLOG_ERROR("Cannot move entity '%s' below '%s', which is part of its own subtree.",
                 GetFullName().c_str(), newParent->GetFullName().c_str());
      return;
    }
  }
  Vector3 world = GetWorldPos();
  if (m_parent) m_parent->RemoveChild(this);
  m_parent = newParent;
  if (newParent) newParent->m_children.push_back(this);
  if (keepWorldPosition) {
    m_position = newParent ? newParent->m_worldMatrix.Inverse().TransformPoint(world) : world;
  } else {
    UpdateTransforms();
  }
}

Entity* Entity::FindChild(const char* path) {
  Entity* node = this;
  const char* rest = path ? path : "";
  for (;;) {
    const char* dot = strchr(rest, '.');
    size_t length = dot ? static_cast<size_t>(dot - rest) : strlen(rest);
    // Segments go through a fixed buffer: a longer one is compared by its
    // first 63 characters.
    char segment[64];
    CopyText(segment, sizeof(segment), rest, length);
    Entity* match = node->FindDirectChild(segment);
    if (!match || !dot) return match;
    node = match;
    rest = dot + 1;
  }
}

Entity* Entity::FindDirectChild(const char* name) {
  for (Entity* child : m_children) {
    if (child->m_name == name) return child;
  }
  return nullptr;
}

std::string Entity::GetFullName() const {
  if (!m_parent) return m_name;
  std::string parentName = m_parent->GetFullName();
  if (parentName.empty()) return m_name;
  return parentName + "." + m_name;
}

// ---- States ---------------------------------------------------------------------

EntityState* Entity::GetCurrentState() const {
  if (m_currentState < 0 || m_currentState >= static_cast<int>(m_states.size())) return nullptr;
  return m_states[m_currentState];
}

EntityState* Entity::FindState(const char* name) const {
  for (EntityState* state : m_states) {
    if (state->GetName() == name) return state;
  }
  return nullptr;
}

bool Entity::EnterState(const char* name, bool force) {
  EntityState* current = GetCurrentState();
  if (current && !force && current->GetName() == name) return true;
  int found = -1;
  for (size_t i = 0; i < m_states.size(); ++i) {
    if (m_states[i]->GetName() == name) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0) {
    PLOG_ERROR("Invalid state name '%s' requested for entity '%s'.", name, GetFullName().c_str());
    return false;
  }
  if (m_debugStates) {
    PLog("[STATE_DBG] Entity '%s': '%s' -> '%s'.", GetFullName().c_str(),
         current ? current->GetName().c_str() : "<invalid>", name);
  }
  // The name may live in the state being left or in one of its processes
  // (a pending target, a returned transition): it is not read from here on.
  if (current) current->Exit();
  m_currentState = found;
  m_states[found]->Enter();
  return true;
}

void Entity::RestartState() {
  if (EntityState* state = GetCurrentState()) {
    state->Exit();
    state->Enter();
  }
}

// ---- Transforms -------------------------------------------------------------------

void Entity::UpdateLocalTransform(float seconds) {
  // p lands at position + R(S(p - pivot)).
  Vector3 scale{m_scale.x * m_scaleOffset.x, m_scale.y * m_scaleOffset.y,
                m_scale.z * m_scaleOffset.z};
  m_localMatrix = Matrix3x4::Translation(m_position) * Matrix3x4::Rotation(m_rotation) *
                  Matrix3x4::Scale(scale) * Matrix3x4::Translation(-m_pivot);
}

void Entity::UpdateWorldTransform(float seconds) {
  if (m_parent) {
    m_worldMatrix = m_parent->m_worldMatrix * m_localMatrix;
  } else if (m_scene) {
    m_worldMatrix = m_scene->GetRootMatrix() * m_localMatrix;
  } else {
    m_worldMatrix = m_localMatrix;
  }
}

Vector3 Entity::GetWorldPos() const {
  return m_parent ? m_parent->m_worldMatrix.TransformPoint(m_position) : m_position;
}

void Entity::SetWorldPos(const Vector3& p, bool ownPositionOnly) {
  if (m_parent && !ownPositionOnly && m_moveParent) {
    Vector3 d = p - GetWorldPos();
    m_parent->SetWorldPos(m_parent->GetWorldPos() + d, false);
    return;
  }
  m_position = m_parent ? m_parent->m_worldMatrix.Inverse().TransformPoint(p) : p;
}

const Matrix3x4& Entity::GetLocalMatrix(bool recompute) {
  if (recompute) UpdateLocalTransform(0.0f);
  return m_localMatrix;
}

const Matrix3x4& Entity::GetWorldMatrix(bool recompute) {
  if (recompute) UpdateWorldTransform(0.0f);
  return m_worldMatrix;
}

namespace {

// The product of the local matrices from the entity's parent up to, but
// without, the layer root: the parent's space in logical coordinates.
Matrix3x4 LogicalSpaceOfParent(Entity* parent) {
  Matrix3x4 m;
  for (Entity* ancestor = parent; ancestor && ancestor->GetParent();
       ancestor = ancestor->GetParent()) {
    m = ancestor->GetLocalMatrix(true) * m;
  }
  return m;
}

}  // namespace

Vector3 Entity::GetLogicalWorldPos(const Vector3& offset) {
  if (!m_parent) return m_position + offset;
  return LogicalSpaceOfParent(m_parent).TransformPoint(m_position + offset);
}

Vector3 Entity::FromLogicalWorldPos(const Vector3& q) {
  if (!m_parent) return q - m_position;
  return LogicalSpaceOfParent(m_parent).Inverse().TransformPoint(q) - m_position;
}

void Entity::UpdateTransforms() {
  UpdateLocalTransform(0.0f);
  UpdateWorldTransform(0.0f);
  for (Entity* child : m_children) child->UpdateTransforms();
}

void Entity::SetRotation2D(float degrees) {
  m_rotation2d = degrees;
  RebuildRotation2D();
}

void Entity::RebuildRotation2D() {
  m_rotation = Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f},
                                         (m_rotation2d + m_rotation2dOffset) * kDegreesToRadians);
}

bool Entity::IsRenderOnTop() const {
  for (const Entity* e = this; e; e = e->m_parent) {
    if (e->m_renderOnTop) return true;
  }
  return false;
}

// ---- Cursors ------------------------------------------------------------------------

bool Entity::HitTest(const Vector3& origin, const Vector3& direction, int* out) { return false; }

bool Entity::ProcessCursor(const AppCursor& cursor) {
  if (!IsVisible() || m_ignoreCursorEvents) return false;
  if (OfferCursorToChildren(cursor)) return true;
  return OfferCursorToState(cursor);
}

bool Entity::OfferCursorToChildren(const AppCursor& cursor) {
  // The last drawn is on top: it is asked first.
  for (size_t i = m_children.size(); i-- > 0;) {
    if (i < m_children.size() && m_children[i]->ProcessCursor(cursor)) return true;
  }
  return false;
}

bool Entity::OfferCursorToState(const AppCursor& cursor) {
  EntityState* state = GetCurrentState();
  if (!state) return false;
  if (!HitTest({cursor.x, cursor.y, 0.0f}, {0.0f, 0.0f, -1.0f}, nullptr)) return false;
  return state->OfferInput(cursor);
}

// ---- Keyboard and queries --------------------------------------------------------------

void Entity::OnKeyboardText(const char* utf8) {}
void Entity::OnPaste(const char* text) {}
void Entity::OnKeyDown(int32_t key) {}
void Entity::OnKeyUp(int32_t key) {}

void Entity::GetKeyboardSettings(int32_t* keyboardType, int32_t* returnKeyKind) {
  if (keyboardType) *keyboardType = 0;
  if (returnKeyKind) *returnKeyKind = 0;
}

std::string Entity::GetText() { return ""; }
Vector4 Entity::GetBounds() { return {}; }
const char* Entity::GetClassName() const { return "entity"; }
const char* Entity::GetSuperclassName() const { return ""; }

// ---- Channels -----------------------------------------------------------------------------

AnimationChannel Entity::FindChannel(const char* name) {
  struct BuiltIn {
    const char* name;
    ChannelType type;
    void* value;
    bool viaEntity;
  };
  // Answered in this order, before any user channel.
  const BuiltIn builtIns[] = {
      {"position", ChannelType_Vector3, &m_position, false},
      {"position2d", ChannelType_Vector2, &m_position, false},
      {"positionX", ChannelType_Float, &m_position.x, false},
      {"positionY", ChannelType_Float, &m_position.y, false},
      {"scale", ChannelType_Vector3, &m_scale, false},
      {"scale2d", ChannelType_Vector2, &m_scale, false},
      {"scale_offset", ChannelType_Vector3, &m_scaleOffset, false},
      {"scale2d_offset", ChannelType_Vector2, &m_scaleOffset, false},
      {"rotation", ChannelType_Quaternion, &m_rotation, false},
      {"rotation2d", ChannelType_Float, &m_rotation2d, true},
      {"rotation2d_offset", ChannelType_Float, &m_rotation2dOffset, true},
      {"pivot", ChannelType_Vector3, &m_pivot, false},
      {"pivot2d", ChannelType_Vector2, &m_pivot, false},
      {"visibility", ChannelType_Bool, &m_visibility, false},
      {"render_on_top", ChannelType_Bool, &m_renderOnTop, false},
  };
  if (!name) name = "";
  for (const BuiltIn& channel : builtIns) {
    if (strcmp(name, channel.name) == 0) {
      return {this, channel.value, channel.type, channel.viaEntity};
    }
  }
  auto it = m_userChannels.find(name);
  if (it != m_userChannels.end()) return {this, it->second.value, it->second.type, false};
  PLOG_ERROR("Invalid channel '%s' requested for entity '%s'.", name, m_name.c_str());
  return {};
}

bool Entity::SetChannel(void* valuePointer, const void* newValue) {
  if (valuePointer != &m_rotation2d && valuePointer != &m_rotation2dOffset) {
    PLOG_ERROR("Call not supported for entity '%s'.", m_name.c_str());
    return false;
  }
  memcpy(valuePointer, newValue, sizeof(float));
  RebuildRotation2D();
  return true;
}

AnimationChannel Entity::AddUserChannel(const char* name, ChannelType type) {
  UserChannel& channel = m_userChannels[name ? name : ""];
  if (channel.type != ChannelType_Invalid && channel.type != type) {
    PLOG_ERROR(
        "Cannot add channel '%s' to entity '%s', type %s: channel already exists and has "
        "type '%s'.",
        name, GetFullName().c_str(), ChannelTypeName(type), ChannelTypeName(channel.type));
    return {};
  }
  channel.type = type;
  return {this, channel.value, type, false};
}

// ---- Lua ------------------------------------------------------------------------------------

void Entity::PushToLua(lua_State* luaState) {
  PCHECK(luaState);
  char className[128];
  FormatText(className, sizeof(className), "pellux.entities.%s", GetClassName());
  LuaPushWrapper(luaState, this, className);
}
