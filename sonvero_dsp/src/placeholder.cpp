namespace sonvero_dsp_placeholder {}
