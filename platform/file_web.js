// The browser's half of CFile (platform/file_web.cpp), run with the core module: the user's
// source File, read in pieces with FileReaderSync, and the output's synchronous access handle in
// the origin's private storage. Failures return a code (file_web.cpp turns it into errno); no
// browser exception crosses into C++.
Module['tessalyFiles'] = (function () {
  var kGone = 1, kChanged = 2, kFull = 3, kDenied = 4, kOther = 5;
  var kSourceFolder = '/source';
  var sources = {};  // name -> File
  var outputs = {};  // name -> FileSystemSyncAccessHandle
  var opened = {};   // handle -> { file } or { access }
  var nextHandle = 0;
  var reader = null;
  // Each read of a File costs about a millisecond however short it is: shorter reads (an archive's
  // small members, read 4 KiB at a time) are served from a window of this size read at once.
  var kReadAheadBytes = 256 * 1024;

  function kindOf(error) {
    switch (error && error.name) {
      case 'NotFoundError': return kGone;
      case 'NotReadableError': return kChanged;
      case 'QuotaExceededError': return kFull;
      case 'SecurityError': case 'NoModificationAllowedError': return kDenied;
      default: return kOther;
    }
  }
  // Up to `count` bytes of `file` at `offset` (fewer at its end); throws what the browser throws.
  function readFile(file, offset, count) {
    var end = Math.min(file.size, offset + count);
    if (offset >= end) return new Uint8Array(0);
    reader = reader || new FileReaderSync();
    return new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, end)));
  }
  function remember(entry) {
    opened[nextHandle] = entry;
    return nextHandle++;
  }

  return {
    // Registers the user's file and returns the path C++ opens it by (relative to the working
    // folder, so that messages name the file as the user knows it). The in-memory file system
    // gets a node with the File's size, so that the checks that ask the file system about a path
    // (it exists, is a regular file, is not empty) see it; its bytes are never read from there.
    // A File that the browser can no longer read (removed, or changed since it was chosen) gets
    // no node: it is missing, as a removed file is.
    addSource: function (file) {
      var name = String(file.name).replace(/[\/\0]/g, '_');
      if (name === '' || name === '.' || name === '..') name = 'image';
      FS.mkdirTree(kSourceFolder);
      FS.chdir(kSourceFolder);
      try { FS.unlink(name); } catch (e) { /* not there yet */ }
      delete sources[name];
      try {
        // A removed file reads as empty until it is read: the whole of an empty File is no cost.
        reader = reader || new FileReaderSync();
        reader.readAsArrayBuffer(file.size === 0 ? file : file.slice(0, 1));
      } catch (e) {
        return name;
      }
      FS.writeFile(name, new Uint8Array(0));
      var node = FS.lookupPath(name).node;
      var ops = Object.assign({}, node.node_ops);
      var getattr = ops.getattr;
      ops.getattr = function (n) {
        var attributes = getattr(n);
        attributes.size = file.size;
        return attributes;
      };
      node.node_ops = ops;
      sources[name] = file;
      return name;
    },
    // The access handle a build writes `name` through (opened by the worker: opening is asynchronous).
    setOutput: function (name, access) { outputs[name] = access; },

    open: function (path, write, create) {
      var name = path.indexOf(kSourceFolder + '/') === 0 ? path.substring(kSourceFolder.length + 1) : path;
      if (!write) return sources[name] ? remember({ file: sources[name] }) : -1;
      var access = outputs[name];
      if (!access) return -1;
      if (create) {
        try { access.truncate(0); } catch (e) { return -1; }
      }
      return remember({ access: access });
    },
    length: function (handle, lengthPtr) {
      var entry = opened[handle];
      if (!entry) return kOther;
      try {
        HEAPF64[lengthPtr >> 3] = entry.file ? entry.file.size : entry.access.getSize();
        return 0;
      } catch (e) { return kindOf(e); }
    },
    read: function (handle, buffer, count, offset, gotPtr) {
      var entry = opened[handle];
      if (!entry) return kOther;
      try {
        if (entry.file) {
          var bytes;
          if (count >= kReadAheadBytes) {
            bytes = readFile(entry.file, offset, count);
          } else {
            if (!entry.ahead || offset < entry.aheadAt || offset + count > entry.aheadAt + entry.ahead.length) {
              entry.ahead = readFile(entry.file, offset, kReadAheadBytes);
              entry.aheadAt = offset;
            }
            var from = offset - entry.aheadAt;
            bytes = entry.ahead.subarray(from, Math.min(from + count, entry.ahead.length));
          }
          HEAPU8.set(bytes, buffer);
          HEAPU32[gotPtr >> 2] = bytes.length;
        } else {
          HEAPU32[gotPtr >> 2] = entry.access.read(HEAPU8.subarray(buffer, buffer + count), { at: offset });
        }
        return 0;
      } catch (e) { return kindOf(e); }
    },
    write: function (handle, buffer, count, offset, putPtr) {
      var entry = opened[handle];
      if (!entry || !entry.access) return kDenied;
      try {
        HEAPU32[putPtr >> 2] = entry.access.write(HEAPU8.subarray(buffer, buffer + count), { at: offset });
        return 0;
      } catch (e) { return kindOf(e); }
    },
    setLength: function (handle, length) {
      var entry = opened[handle];
      if (!entry || !entry.access) return kDenied;
      try {
        entry.access.truncate(length);
        return 0;
      } catch (e) { return kindOf(e); }
    },
    close: function (handle) {
      var entry = opened[handle];
      delete opened[handle];
      if (!entry) return kOther;
      if (!entry.access) return 0;
      try {
        entry.access.flush();
        entry.access.close();
        return 0;
      } catch (e) { return kindOf(e); }
    },
  };
})();
