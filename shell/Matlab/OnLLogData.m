% OnLLogData  Shows a sweep's wavelength log.
%
% Travo puts the logged wavelengths [m] as the row vector LLog and runs this
% script when a sweep may hold mode hops. It prints what the log spans and
% its largest step, and plots the log against the sample index with the
% step between samples below it, where a hop shows as a spike (without a
% graphics display the printed summary is all there is).
LLogNm = LLog(:) / 1e-9;
LLogSteps = diff(LLogNm) * 1000;
if isempty(LLogSteps)
  LLogLargestStep = 0;
else
  LLogLargestStep = max(abs(LLogSteps));
end
disp(sprintf('%d logged wavelengths, %.3f to %.3f nm, largest step %.3f pm', numel(LLogNm), min(LLogNm), ...
             max(LLogNm), LLogLargestStep));
try
  figure('Name', 'Wavelength log', 'NumberTitle', 'off');
  subplot(2, 1, 1);
  plot(LLogNm);
  xlabel('Sample');
  ylabel('Wavelength [nm]');
  subplot(2, 1, 2);
  plot(LLogSteps);
  xlabel('Sample');
  ylabel('Step [pm]');
catch
  % No graphics here: the summary above stands.
end
