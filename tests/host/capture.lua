ardour {
	["type"]    = "dsp",
	name        = "Sonvero Host Test Capture",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Sonvero",
	description = [[Records what passes through it into shared memory, sample-locked
to the transport: timeline sample t lands in frame t. Audio passes unchanged.]]
}

-- Shared memory layout (32-bit words), allocated by render.lua:
--   [0] channels   [1] frames to keep   [2] word offset of the audio
--       (planar float, one run of `frames` per channel)
-- and written here:
--   [3] one past the last frame written   [4] frames written in all (equal to
--       [3] when every frame was written once: no gap, no overlap)

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (8)
	self:shmem ():clear ()
end

local n_out

function dsp_configure (ins, outs)
	n_out = outs
end

function dsp_runmap (bufs, in_map, out_map, n_samples, offset)
	ARDOUR.DSP.process_map (bufs, n_out, in_map, out_map, n_samples, offset)
	if not Session:transport_rolling () then
		return
	end
	local shm = self:shmem ()
	local hdr = shm:to_int (0):array ()
	local nch, frames, data = hdr[1], hdr[2], hdr[3]
	if nch == 0 then
		return
	end
	local pos = Session:transport_sample ()
	local a = math.max (pos, 0)
	local b = math.min (pos + n_samples, frames)
	if b <= a then
		return
	end
	for c = 1, math.min (nch, n_out:n_audio ()) do
		local ob = out_map:get (ARDOUR.DataType ("audio"), c - 1)
		if ob ~= ARDOUR.ChanMapping.Invalid then
			ARDOUR.DSP.copy_vector (shm:to_float (data + (c - 1) * frames + a),
				bufs:get_audio (ob):data (offset + a - pos), b - a)
		end
	end
	if b > hdr[4] then hdr[4] = b end
	hdr[5] = hdr[5] + (b - a)
end
