ardour {
	["type"]    = "dsp",
	name        = "Sonvero Host Test Feeder",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Sonvero",
	description = [[Plays the audio and MIDI that the render script puts into its
shared memory, sample-locked to the transport: timeline sample t carries the
input's frame t and the MIDI events stamped t. It replaces whatever reaches it,
so the plug-in after it sees exactly the test input.]]
}

-- Shared memory layout (32-bit words), written by render.lua before the
-- processor is added to the track:
--   [0] number of audio channels   [1] frames   [2] number of MIDI events
--   [3] word offset of the audio (planar float, one run of `frames` per channel)
--   [4] word offset of the events (4 ints each: sample, status, data1, data2;
--       sorted by sample)
-- and counted here:
--   [5] MIDI events handed to the next processor so far

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1, midi_in = 0, midi_out = 1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (8)
	self:shmem ():clear ()
end

local next_event = 0
local last_pos = -1

function dsp_run (ins, outs, n_samples)
	local shm = self:shmem ()
	local hdr = shm:to_int (0):array ()
	local nch, frames, nev, audio_off, ev_off = hdr[1], hdr[2], hdr[3], hdr[4], hdr[5]

	for c = 1, #outs do
		ARDOUR.DSP.memset (outs[c], 0, n_samples)
	end
	if not Session:transport_rolling () or nch == 0 then
		return
	end

	local pos = Session:transport_sample ()
	local a = math.max (pos, 0)
	local b = math.min (pos + n_samples, frames)
	if b > a then
		for c = 1, #outs do
			local src = (c - 1) % nch
			ARDOUR.DSP.copy_vector (outs[c]:offset (a - pos), shm:to_float (audio_off + src * frames + a), b - a)
		end
	end

	-- `midiout` is the host's table for this cycle: fill it, do not replace it.
	if nev > 0 then
		local ev = shm:to_int (ev_off):array ()
		-- A locate (export pre-roll, loop) moves the transport back: search again.
		if pos < last_pos then next_event = 0 end
		last_pos = pos
		while next_event < nev and ev[4 * next_event + 1] < pos do
			next_event = next_event + 1
		end
		local n = 1
		while next_event < nev and ev[4 * next_event + 1] < pos + n_samples do
			local base = 4 * next_event
			local status = ev[base + 2]
			local data = { status, ev[base + 3] }
			-- Program change and channel pressure carry one data byte.
			local kind = status & 0xF0
			if kind ~= 0xC0 and kind ~= 0xD0 then data[3] = ev[base + 4] end
			midiout[n] = { time = ev[base + 1] - pos + 1, data = data }
			n = n + 1
			hdr[6] = hdr[6] + 1
			next_event = next_event + 1
		end
	end
end
