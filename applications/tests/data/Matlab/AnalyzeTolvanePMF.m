function [RefParam, CalResult] = AnalyzeTolvanePMF(file, mode, Preset)
% Stand-in for the calibration: a reference DGD above 1e-3 fails, a negative
% one breaks the evaluation. Leaves the calibration file and its report.
if Preset.RefDGD2Input < 0
  error('AnalyzeTolvanePMF:input', 'negative reference DGD');
end
info = dir(file);
RefParam.RefDGD2 = Preset.RefDGD2Input;
RefParam.bytes = info.bytes;
RefParam.mode = mode;
CalResult = double(Preset.RefDGD2Input > 1e-3);
fid = fopen('TolvaneCal0.bin', 'w');
fwrite(fid, uint8([84 67 48 mode]));
fclose(fid);
fid = fopen('TolvaneCal0.txt', 'w');
fprintf(fid, 'RefDGD2=%.8e\n', Preset.RefDGD2Input);
fclose(fid);
end
