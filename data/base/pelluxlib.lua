-- The engine's own script library, run in every script state after socket.lua.
--
-- Engine classes registered after this file ran look keys of their wrapped
-- objects up through ClassIndexFunction and ClassNewIndexFunction: a class
-- metatable holds the class's functions and "__getter" / "__setter", and its
-- base class is the metatable in its "__baseclass" field.

-- obj.key: a function of that name from the class or a base; otherwise the
-- value of the first "__getter" (the class's own first, then up the bases)
-- that knows the key; nil when none does.
--
-- Every read of a wrapper comes here, so the walk is done once: each class
-- keeps, per key, the function that answers it (false for none), its
-- getters in chain order, and per key which getter knew it. This holds
-- because class tables are complete once registered and a getter knows a
-- key whatever the object. A class whose metatable has "__fixedvalues" set
-- promises more: a getter answers the same for the same object every time,
-- so each wrapper of it keeps its methods and the answers that are not
-- tables (a table is made anew per read, and a script may change the one it
-- got).
local classMethods = setmetatable({}, { __mode = "k" })
local classGetters = setmetatable({}, { __mode = "k" })
local classGetterOfKey = setmetatable({}, { __mode = "k" })
local fixedAnswers = setmetatable({}, { __mode = "k" })

-- The first function named `key` up the chain from `class`, or false.
local function FindMethod(class, key)
  while class do
    local value = rawget(class, key)
    if type(value) == "function" then
      return value
    end
    class = rawget(class, "__baseclass")
  end
  return false
end

-- The "__getter"s up the chain from `class`, in order.
local function CollectGetters(class)
  local getters = {}
  while class do
    local getter = rawget(class, "__getter")
    if getter then
      getters[#getters + 1] = getter
    end
    class = rawget(class, "__baseclass")
  end
  return getters
end

-- The first class's getters asked for `key` in turn: found and the value.
local function AskGetters(class, object, key)
  local getters = classGetters[class]
  local getterOfKey = classGetterOfKey[class]
  local known = getterOfKey[key]
  if known then
    local found, value = getters[known](object, key)
    if found then
      return true, value
    end
  end
  for i = 1, #getters do
    local found, value = getters[i](object, key)
    if found then
      getterOfKey[key] = i
      return true, value
    end
  end
  return false, nil
end

function ClassIndexFunction(object, key)
  local answers = fixedAnswers[object]
  if answers then
    local value = answers[key]
    if value ~= nil then
      return value
    end
  end
  local class = getmetatable(object)
  if not class then
    return nil
  end
  local methods = classMethods[class]
  if not methods then
    methods = {}
    classMethods[class] = methods
    classGetters[class] = CollectGetters(class)
    classGetterOfKey[class] = {}
  end
  if key == nil or key ~= key then
    -- nil and NaN cannot key the caches.
    local method = FindMethod(class, key)
    if method then
      return method
    end
    local _, value = AskGetters(class, object, key)
    return value
  end
  local method = methods[key]
  if method == nil then
    method = FindMethod(class, key)
    methods[key] = method
  end
  local value
  if method then
    value = method
  else
    local found
    found, value = AskGetters(class, object, key)
    if not found or value == nil or type(value) == "table" then
      return value
    end
  end
  if rawget(class, "__fixedvalues") then
    if not answers then
      answers = {}
      fixedAnswers[object] = answers
    end
    answers[key] = value
  end
  return value
end

-- obj.key = value: the first "__setter" up the classes that takes the key.
-- A key that no class takes is an error, since a wrapper has nowhere else to
-- keep it.
function ClassNewIndexFunction(object, key, value)
  local class = getmetatable(object)
  while class do
    local setter = rawget(class, "__setter")
    if setter and setter(object, key, value) then
      return
    end
    class = rawget(class, "__baseclass")
  end
  error("cannot set property '" .. tostring(key) .. "' of " .. tostring(object), 2)
end

-- Vectors are plain tables of their components 1 to n; x, y, z and w name
-- the first four.
local vectorFields = { x = 1, y = 2, z = 3, w = 4 }

local VectorMeta = {
  __index = function(vector, key)
    local index = vectorFields[key]
    if index then
      return rawget(vector, index)
    end
    return nil
  end,
  __newindex = function(vector, key, value)
    rawset(vector, vectorFields[key] or key, value)
  end,
  __tostring = function(vector)
    local parts = {}
    for i = 1, #vector do
      parts[i] = tostring(vector[i])
    end
    return "(" .. table.concat(parts, ", ") .. ")"
  end,
}

-- Vector(n, c1, ..., cn): the engine's constructor for the vectors it hands
-- to scripts (and reads back from elements 1 to n).
function Vector(count, ...)
  local vector = {}
  for i = 1, count do
    vector[i] = select(i, ...) or 0
  end
  return setmetatable(vector, VectorMeta)
end
