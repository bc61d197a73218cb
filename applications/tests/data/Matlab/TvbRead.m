function Data = TvbRead(file)
% Stand-in for the tvb reader: the file's size, and an error when it is missing.
info = dir(file);
if isempty(info)
  error('TvbRead:missing', 'no file %s', file);
end
Data.bytes = info.bytes;
end
