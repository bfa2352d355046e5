-- Session script for headless Ardour (ardour7-lua), run by scripts/ardour-render.py.
-- It builds a one-track session, puts the test feeder and the plug-in under test
-- on the track, applies parameter settings, plays the range once while recording
-- the master bus, and writes a tab-separated report. Everything it needs comes from the
-- configuration file named by its first argument (a Lua table).
--
-- Report lines (tab-separated; the first field names the line):
--   plugin   name  maker  unique_id  type
--   param    index  key  label  lower  upper  normal  flags  value
--   set      key  index  label  requested  readback
--   latency  samples
--   fed_events  MIDI events the feeder delivered while the range played
--   record   path of the recording (planar float32 after a 12-byte header)
--   done
-- `key` is what a host stores for the parameter: the LV2 property's URI suffix
-- (the plug-in's parameter ID) or the numeric VST3 parameter ID.

local cfg = dofile (arg[1])

local report = assert (io.open (cfg.report, "w"))
local function emit (...)
	local fields = { ... }
	for i = 1, #fields do fields[i] = tostring (fields[i]) end
	report:write (table.concat (fields, "\t"), "\n")
	report:flush ()
end
local function fail (msg)
	emit ("error", msg)
	report:close ()
	error (msg)
end

-- Engine: the dummy backend, its clock running 50 times faster than real time,
-- so that the range plays in a fraction of its length.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if not backend or backend:isnil () then fail ("no dummy audio backend") end
backend:set_driver ("50x Speed")
backend:set_device_name ("Silence")
backend:set_sample_rate (cfg.rate)
backend:set_buffer_size (cfg.block)
if AudioEngine:start (false) ~= 0 then fail ("audio engine did not start") end

local session = create_session (cfg.session_dir, cfg.session_name, cfg.rate)
if not session then fail ("could not create the session") end

local tracks = Session:new_audio_track (cfg.channels, 2, nil, 1, "Input",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tracks:size () ~= 1 then fail ("could not create the track") end
local track = tracks:front ()

-- The feeder and its data ------------------------------------------------------
local feeder = ARDOUR.LuaAPI.new_luaproc (Session, cfg.feeder_name)
if feeder:isnil () then fail ("feeder script '" .. cfg.feeder_name .. "' not found") end
do
	local f = assert (io.open (cfg.feed, "rb"))
	local magic, nch, frames, nev = string.unpack ("<c4I4I4I4", f:read (16))
	if magic ~= "SVFD" then fail ("bad feed file") end
	local header_words = 8
	local audio_words = nch * frames
	local shm = feeder:to_insert ():plugin (0):to_luaproc ():shmem ()
	shm:allocate (header_words + audio_words + 4 * nev)
	shm:clear ()
	local block = 4096
	local fmt = "<" .. string.rep ("f", block)
	local done = 0
	while done < audio_words do
		local n = math.min (block, audio_words - done)
		local bytes = f:read (4 * n)
		local vals = { string.unpack (n == block and fmt or ("<" .. string.rep ("f", n)), bytes) }
		vals[#vals] = nil -- string.unpack's next position
		shm:to_float (header_words + done):set_table (vals, n)
		done = done + n
	end
	if nev > 0 then
		local ev = shm:to_int (header_words + audio_words):array ()
		local vals = { string.unpack ("<" .. string.rep ("i4", 4 * nev), f:read (16 * nev)) }
		for i = 1, 4 * nev do ev[i] = vals[i] end
	end
	f:close ()
	local hdr = shm:to_int (0):array ()
	hdr[1] = nch; hdr[2] = frames; hdr[3] = nev; hdr[4] = header_words; hdr[5] = header_words + audio_words
end
if not track:add_processor_by_index (feeder, 0, nil, true) then fail ("could not add the feeder") end

-- The plug-in under test ---------------------------------------------------------
local plugin
if cfg.format == "LV2" then
	plugin = ARDOUR.LuaAPI.new_plugin (Session, cfg.plugin, ARDOUR.PluginType.LV2, "")
else
	-- VST3: the class ID that Ardour's scanner recorded for the bundle.
	plugin = ARDOUR.LuaAPI.new_plugin (Session, cfg.plugin, ARDOUR.PluginType.VST3, "")
end
if not plugin or plugin:isnil () then fail ("the host did not find the plug-in " .. cfg.plugin) end
-- Right after the feeder, so that it sees the test input exactly.
local feeder_pos = 0
while true do
	local p = track:nth_processor (feeder_pos)
	if p:isnil () then fail ("feeder missing from the track") end
	if p:sameinstance (feeder) then break end
	feeder_pos = feeder_pos + 1
end
if not track:add_processor_by_index (plugin, feeder_pos + 1, nil, true) then
	fail ("the host could not add the plug-in to the track")
end
local insert = plugin:to_insert ()
local plug = insert:plugin (0)
emit ("plugin", plug:name (), plug:maker (), plug:unique_id (), cfg.format)

-- The keys a host stores for VST3 parameters are only visible in the saved
-- session: Ardour writes one <Port id=...> per input parameter, in index order.
local vst3_ids = {}
if cfg.format == "VST3" then
	Session:save_state ("", false, false, false, false, false)
	local f = assert (io.open (cfg.session_dir .. "/" .. cfg.session_name .. ".ardour", "r"))
	local xml = f:read ("a")
	f:close ()
	local pid = plugin:to_stateful ():id ():to_s ()
	local start = xml:find ('<Processor id="' .. pid .. '"', 1, true)
	if not start then fail ("plug-in missing from the saved session") end
	local block = xml:sub (start, (xml:find ("</Processor>", start, true)))
	for id in block:gmatch ('<Port id="(%d+)"') do vst3_ids[#vst3_ids + 1] = id end
end

-- Parameters as the host shows them.
local automatable = plugin:to_automatable ()
local controls = {}
local vst3_ordinal = 0
for param in automatable:all_automatable_params ():iter () do
	local c = automatable:automation_control (param, false)
	if not c:isnil () then
		local d = c:desc ()
		local key, label
		-- LV2 parameters (patch properties) are named "property-<URI>"; the
		-- Lua bindings do not name their automation type.
		if c:name ():sub (1, 9) == "property-" then
			key = c:name ():match ("([^:#/]+)$")
			label = d.label
		elseif cfg.format == "VST3" then
			vst3_ordinal = vst3_ordinal + 1
			key = vst3_ids[vst3_ordinal] or ("#" .. param:id ())
			label = c:name ()
		else
			key = "port" .. param:id ()
			label = plug:parameter_label (param:id ())
		end
		local flags = {}
		if d.toggled then flags[#flags + 1] = "toggled" end
		if d.integer_step then flags[#flags + 1] = "integer" end
		if d.enumeration then flags[#flags + 1] = "enum" end
		if c:name () == "hidden" then flags[#flags + 1] = "hidden" end
		controls[#controls + 1] = { index = param:id (), key = key, label = label, control = c,
			lower = d.lower, upper = d.upper, normal = d.normal, flags = table.concat (flags, ",") }
	end
end

local function find_control (key)
	for _, c in ipairs (controls) do if c.key == key then return c end end
	for _, c in ipairs (controls) do if c.label == key then return c end end
	return nil
end

for _, s in ipairs (cfg.params) do
	local c = nil
	for _, k in ipairs (s.keys) do
		c = find_control (k)
		if c then break end
	end
	if not c then fail ("no parameter '" .. s.name .. "' on the plug-in") end
	c.control:set_value (s.value, PBD.GroupControlDisposition.NoGroup)
	s.control = c
end
-- Let a few process cycles pass so that the plug-in has taken the values.
ARDOUR.LuaAPI.wait_for_process_callback (4, 1000)
for _, s in ipairs (cfg.params) do
	emit ("set", s.control.key, s.control.index, s.control.label, s.value, s.control.control:get_value ())
end
for _, c in ipairs (controls) do
	emit ("param", c.index, c.key, c.label, c.lower, c.upper, c.normal, c.flags, c.control:get_value ())
end
emit ("latency", plugin:signal_latency ())

-- Recording --------------------------------------------------------------------------
-- The master bus is recorded by a capture processor at its end while the
-- transport plays the range once. (Ardour's own export, free-wheeling, corrupts
-- the heap now and then when run from ardour7-lua; playing at the dummy
-- backend's speed-up gives the same samples without that.)
local capture = ARDOUR.LuaAPI.new_luaproc (Session, cfg.capture_name)
if capture:isnil () then fail ("capture script '" .. cfg.capture_name .. "' not found") end
local capture_channels = 2
local capture_shm = capture:to_insert ():plugin (0):to_luaproc ():shmem ()
capture_shm:allocate (8 + capture_channels * cfg.record_frames)
capture_shm:clear ()
local capture_header = capture_shm:to_int (0):array ()
capture_header[1] = capture_channels; capture_header[2] = cfg.record_frames; capture_header[3] = 8
local master = Session:master_out ()
if not master:add_processor_by_index (capture, -1, nil, true) then fail ("could not add the capture processor") end

local feeder_header = feeder:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array ()
feeder_header[6] = 0
Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.wait_for_process_callback (8, 2000)
local t0 = ARDOUR.LuaAPI.monotonic_time ()
local function waited () return (ARDOUR.LuaAPI.monotonic_time () - t0) / 1e6 end
while Session:transport_sample () ~= 0 do
	if waited () > cfg.timeout then fail ("the transport did not locate to the start") end
	ARDOUR.LuaAPI.usleep (2000)
end
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
while capture_header[4] < cfg.record_frames do
	if waited () > cfg.timeout then fail ("the transport did not play the range (recorded " .. capture_header[4] .. " frames)") end
	ARDOUR.LuaAPI.usleep (2000)
end
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
while Session:transport_rolling () do
	if waited () > cfg.timeout then fail ("the transport did not stop") end
	ARDOUR.LuaAPI.usleep (2000)
end
if capture_header[5] ~= cfg.record_frames then
	fail ("the recording is not continuous: " .. capture_header[5] .. " frames written for " .. cfg.record_frames)
end
emit ("fed_events", feeder_header[6])

do -- planar float32, the channels one after the other
	local f = assert (io.open (cfg.record, "wb"))
	f:write (string.pack ("<c4I4I4", "SVRC", capture_channels, cfg.record_frames))
	local block = 4096
	for c = 0, capture_channels - 1 do
		local done = 0
		while done < cfg.record_frames do
			local n = math.min (block, cfg.record_frames - done)
			local t = capture_shm:to_float (8 + c * cfg.record_frames + done):get_table (n)
			f:write (string.pack ("<" .. string.rep ("f", n), table.unpack (t, 1, n)))
			done = done + n
		end
	end
	f:close ()
end
emit ("record", cfg.record)

-- Saved again so that the plug-in's own state (with the values set above) is on disk.
Session:save_state ("", false, false, false, false, false)
emit ("done")
report:close ()
-- Let go of every Ardour object this script holds before the session closes:
-- a track that the Lua state still refers to is otherwise destroyed when the
-- state is torn down, after the engine's ports are gone, and that crashes.
tracks, track, feeder, plugin, insert, plug, automatable, controls, capture, master = nil
capture_shm, capture_header, feeder_header, session = nil
for _, s in ipairs (cfg.params) do s.control = nil end
collectgarbage ()
collectgarbage ()
close_session ()
