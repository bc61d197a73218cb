function Data = TvbRead(file)
% TvbRead  Reads a Travo binary document (.tvb) into a structure.
%
%   Data = TvbRead(file)
%
% A .tvb file is a sequence of tagged records in big-endian byte order; the
% upper 16 bits of every tag are 0x1973. Fields of Data:
%   DocumentType  1 or 2: state-of-polarization record; 3: PMD record with
%                 the basic results; 4: PMD record with the full results
%   Title         the record's title ('' without one)
% For a state-of-polarization record:
%   Stokes        rows x 4: S0 [mW], S1, S2, S3
%   Lambda        rows x 1: the wavelength of each row [nm], when the record
%                 has a wavelength axis (else empty)
%   Time          rows x 1: the time of each row [s], when it has a time axis
%   LLog          the wavelength log of the sweep [nm] (empty without one)
% For a PMD record:
%   Table         rows x columns as stored: 5 columns (Lambda [nm], DGD [ps],
%                 PDL [dB], power [dB], power [linear]) or 16 columns
%   Lambda, DGD, PDL, Power   the first columns by name
% A series of records (a series document) gives Series = 1 and Records, a
% cell array of such structures, one per record.
% Properties, markers and sub-records are skipped.

fid = fopen(file, 'r', 'ieee-be');
if fid < 0
  error('TvbRead:open', 'cannot open %s', file);
end
cleaner = onCleanup(@() fclose(fid));

tag = fread(fid, 1, 'uint32');
if isequal(tag, hex2dec('19730018'))  % a series: its count, then its records
  fread(fid, 1, 'uint32');
  count = fread(fid, 1, 'uint32');
  Data.Series = 1;
  Data.Records = {};
  while numel(Data.Records) < count
    tag = fread(fid, 1, 'uint32');
    if isempty(tag)
      break;
    elseif tag == hex2dec('19730806')
      Data.Records{end + 1} = ReadDocument(fid, file);
    else
      SkipRecord(fid, tag, file);
    end
  end
elseif isequal(tag, hex2dec('19730806'))
  Data = ReadDocument(fid, file);
else
  error('TvbRead:format', '%s is not a Travo binary document', file);
end
end

function Data = ReadDocument(fid, file)
% One record, from behind its document tag to its end tag.
Data.DocumentType = fread(fid, 1, 'uint32');
Data.Title = '';
timeOffset = 0;
timeStep = 0;
rangeStart = 0;
rangeEnd = 0;
Data.LLog = [];

while true
  tag = fread(fid, 1, 'uint32');
  if isempty(tag)
    break;  % a file cut after a whole record
  end
  if bitshift(tag, -16) ~= hex2dec('1973')
    error('TvbRead:format', 'unknown record 0x%08X in %s', tag, file);
  end
  switch tag
    case hex2dec('19730019')  % end of the record
      fread(fid, 1, 'uint32');
      break;
    case hex2dec('19730002')  % state-of-polarization table
      fread(fid, 2, 'uint32');
      range = fread(fid, 2, 'float32');
      rangeStart = range(1);
      rangeEnd = range(2);
      columns = fread(fid, 1, 'uint32');
      rows = fread(fid, 1, 'uint32');
      values = ReadFloats(fid, columns * rows, file);
      Data.Stokes = reshape(values, columns, rows)';  % stored row by row
    case {hex2dec('19730021'), hex2dec('19730022'), hex2dec('1973002A')}  % PMD table
      columns = fread(fid, 1, 'uint32');
      rows = fread(fid, 1, 'uint32');
      values = ReadFloats(fid, columns * rows, file);
      Data.Table = reshape(values, rows, columns);
    case hex2dec('19730006')  % obsolete: one double, no length
      fread(fid, 1, 'float64');
    case hex2dec('19730015')  % wavelength log
      len = fread(fid, 1, 'uint32');
      payload = fread(fid, len, 'uint8=>uint8');
      Data.LLog = LambdaLog(payload);
    case hex2dec('19730016')  % time scaling
      fread(fid, 1, 'uint32');
      scale = fread(fid, 2, 'float64');
      timeOffset = scale(1);
      timeStep = scale(2);
    case hex2dec('19730028')  % title
      len = fread(fid, 1, 'uint32');
      Data.Title = char(fread(fid, len, 'uint8=>uint8')');
    otherwise  % properties, markers, sub-records and the like: skipped
      SkipRecord(fid, tag, file);
  end
end

if isfield(Data, 'Stokes')
  rows = size(Data.Stokes, 1);
  Data.Lambda = [];
  Data.Time = [];
  if rangeStart > 1 && rows > 1 && rangeEnd > rangeStart
    Data.Lambda = linspace(rangeStart, rangeEnd, rows)';
  elseif timeStep > 0
    Data.Time = timeOffset + (0:rows - 1)' * timeStep;
  end
end
if isfield(Data, 'Table')
  Data.Lambda = Data.Table(:, 1);
  Data.DGD = Data.Table(:, 2);
  Data.PDL = Data.Table(:, 3);
  if size(Data.Table, 2) == 5
    Data.Power = Data.Table(:, 5);
  else
    Data.Power = Data.Table(:, 4);
  end
end
end

function SkipRecord(fid, tag, file)
len = fread(fid, 1, 'uint32');
if isempty(len) || fseek(fid, len, 'cof') ~= 0
  error('TvbRead:format', 'record 0x%08X cut short in %s', tag, file);
end
end

function values = ReadFloats(fid, count, file)
values = fread(fid, count, 'float32');
if numel(values) ~= count
  error('TvbRead:format', 'table cut short in %s', file);
end
end

function nm = LambdaLog(payload)
% The log's payload: time offset, start, stop, speed, step (doubles), then
% the count and the logged wavelengths [m].
nm = [];
if numel(payload) < 44
  return;
end
count = double(typecast(flipud(payload(41:44)), 'uint32'));
last = 44 + 8 * count;
if count == 0 || numel(payload) < last
  return;
end
bytes = reshape(payload(45:last), 8, count);
nm = typecast(reshape(flipud(bytes), [], 1), 'double') / 1e-9;
end
