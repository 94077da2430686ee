#include <climits>
#include <cstdlib>

#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/entity/state_processes.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/sound/sound.h"

const char* SoundProcess::GetLuaClassName() const { return "pellux.state_processes.sound"; }
const char* SoundProcess::GetTypeName() const { return "sound"; }
const char* SoundProcess::GetSuperTypeName() const { return "trigger"; }

SoundProcess::~SoundProcess() { ReleaseSound(); }

void SoundProcess::ReleaseSound() {
  if (m_sound) m_sound->Release();
  m_sound = nullptr;
}

bool SoundProcess::LoadFromXML(XMLNode* element) {
  m_loop = false;
  m_stream = false;
  m_repeat = 0;
  const char* file = nullptr;
  const char* pack = nullptr;
  bool optional = false;
  for (XMLAttr attribute : XMLAttributes(element)) {
    if (attribute.Is("file")) {
      file = attribute.value;
    } else if (attribute.Is("pack")) {
      pack = attribute.value;
    } else if (attribute.Is("loop")) {
      m_loop = ParseFlag(attribute.value);
    } else if (attribute.Is("stream")) {
      m_stream = ParseFlag(attribute.value);
    } else if (attribute.Is("repeat")) {
      m_repeat = ParseIntegerPrefix(attribute.value);
    } else if (attribute.Is("optional")) {
      optional = ParseFlag(attribute.value);
    }
  }
  if (file && !LoadSound(pack, file) && !optional) return false;
  return TriggerProcess::LoadFromXML(element);
}

bool SoundProcess::LoadSound(const char* pack, const char* file) {
  ReleaseSound();
  // Without a sound system the program runs silently: the process then has
  // no sound (it fires at once) rather than failing its description.
  if (!Sound::IsRunning()) return true;

  Package temporary;
  Package* package = nullptr;
  if (pack) {
    if (!temporary.Open(pack)) {
      PLOG_ERROR("Cannot open pack '%s' for sound process in state '%s'.", pack,
                 m_owner->GetFullName().c_str());
      return false;
    }
    package = &temporary;
  } else {
    SceneServices* scene = GetEntity()->GetScene();
    package = scene ? scene->GetPackage() : nullptr;
  }
  m_sound = Sound::Open(package, file, m_stream);
  if (!m_sound) {
    PLOG_ERROR("Could not get sound '%s' for state '%s'.", file, m_owner->GetFullName().c_str());
    return false;
  }
  return true;
}

void SoundProcess::Start() {
  TriggerProcess::Start();
  if (!m_sound) return;
  m_sound->SetLoop(m_loop);
  m_sound->Stop();
  m_sound->Play();
  m_plays = 0;
}

void SoundProcess::Stop() {
  if (m_sound) m_sound->Stop();
}

bool SoundProcess::CheckTrigger(float seconds) {
  if (!m_sound) return true;
  if (!m_sound->IsFinished()) return false;
  ++m_plays;
  if (m_plays > m_repeat) return true;
  m_sound->Stop();
  m_sound->Play();
  return false;
}
