function AddPath(folder)
% Stand-in for the site's path helper: adds the folder to the search path.
addpath(folder);
end
