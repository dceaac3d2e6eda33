/** Stand-in until uploads land: the plus button and its menu are not drawn. */
export default function UploadControls() {
  return null;
}
