// Shown by routes whose screens are not part of this build yet.
export default function PlaceholderScreen({ title }: { title: string }) {
  return (
    <div className="placeholder" data-placeholder={title}>
      <h1 className="screen-title">{title}</h1>
      <p className="text-ink-300">This screen is not available in this build yet.</p>
    </div>
  );
}
