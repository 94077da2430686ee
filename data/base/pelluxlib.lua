-- The engine's own script library, run in every script state after socket.lua.
--
-- Engine classes registered after this file ran look keys of their wrapped
-- objects up through ClassIndexFunction and ClassNewIndexFunction: a class
-- metatable holds the class's functions and "__getter" / "__setter", and its
-- base class is the metatable in its "__baseclass" field.

-- obj.key: a function of that name from the class or a base; otherwise the
-- value of the first "__getter" (the class's own first, then up the bases)
-- that knows the key; nil when none does. Every read of a wrapper comes
-- here, so the engine does it in C and keeps what it found per class, and
-- per object for classes marked "__fixedvalues" (lua_class_index.h).
ClassIndexFunction = PelluxClassIndex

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
