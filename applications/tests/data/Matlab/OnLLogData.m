% Stand-in for the wavelength-log viewer: keeps the count of logged points.
LLogPoints = numel(LLog);
